// quorvel.dll driven against the stand-in framework: the registry names a shared folder of the
// build (the full stand-in unless a test picks a variant), the stand-in is reset, and the
// library is loaded for the test and unloaded after it. At the end every framework object the
// library obtained must have been released.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LoadedLibrary.h"
#include "RegistrySandbox.h"
#include "SimClient.h"
#include "SimJournal.h"

namespace qv::test {

// Export types of the plain-named entries.
using ApplyFn = std::int32_t (*)(std::uint32_t);
using StartFn = std::int32_t (*)(const char16_t*, std::uint32_t*);
using CancelFn = std::int32_t (*)(std::uint32_t);
using SetModeFn = std::int32_t (*)(const char16_t*, std::int32_t);
using SetPeriodFn = std::int32_t (*)(std::uint32_t, const char16_t*, std::uint32_t);
using GetPropertiesFn = std::int32_t (*)(std::uint32_t, const char16_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                         std::uint32_t*);
using UpdatePublishedFn = std::int32_t (*)(const char16_t*);
using SendFn = std::int32_t (*)(const char16_t*, IylAssembly*, std::int32_t);

constexpr const char* SendName = "_ZN2tq7quorvel22SendPassthroughCommandEPKtP11IylAssemblyi";
constexpr const char* LockedSendName = "_ZN2tq7quorvel33SendPassthroughCommandWhileLockedEPKtP11IylAssemblyi";

class FrameworkFixture : public ::testing::Test {
protected:
    explicit FrameworkFixture(const wchar_t* sharedFolder = L"shared") : sim(SimClient::Main()) {
        SetSharedDir(registry, SimClient::SharedFolder(sharedFolder));
        sim.Reset();
        library = std::make_unique<LoadedLibrary>();
    }
    ~FrameworkFixture() override {
        library.reset();
        EXPECT_EQ(sim.ReferenceCount(), referencesKept) << "references left behind";
    }

    template <class Function>
    Function Get(const char* name) const {
        return library->Get<Function>(name);
    }
    void ReloadLibrary() {
        library.reset();
        library = std::make_unique<LoadedLibrary>();
    }

    RegistrySandbox registry;
    const SimClient& sim;
    std::unique_ptr<LoadedLibrary> library;
    // References the test itself holds at its end (its own assemblies).
    std::int32_t referencesKept = 0;
};

}  // namespace qv::test
