// quorvel.dll driven against the stand-in framework: the registry names a shared folder of the
// build (the full stand-in unless a test picks a variant), the stand-in is reset, and the
// library is loaded for the test and unloaded after it, its exports looked up as members of the
// fixture. At the end every framework object the library obtained must have been released.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Exports.h"
#include "LoadedLibrary.h"
#include "RegistrySandbox.h"
#include "SimClient.h"
#include "SimJournal.h"

namespace qv::test {

class FrameworkFixture : public ::testing::Test, public Exports {
protected:
    explicit FrameworkFixture(const wchar_t* sharedFolder = L"shared") : sim(SimClient::Main()) {
        SetSharedDir(registry, SimClient::SharedFolder(sharedFolder));
        sim.Reset();
        Load();
    }
    ~FrameworkFixture() override {
        library.reset();
        EXPECT_EQ(sim.ReferenceCount(), referencesKept) << "references left behind";
    }

    // The library loaded (again) and its exports looked up in it.
    void Load() {
        library = std::make_unique<LoadedLibrary>();
        LookUp(*library);
    }
    void ReloadLibrary() {
        library.reset();
        Load();
    }

    RegistrySandbox registry;
    const SimClient& sim;
    std::unique_ptr<LoadedLibrary> library;
    // References the test itself holds at its end (its own assemblies).
    std::int32_t referencesKept = 0;
};

}  // namespace qv::test
