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

namespace qv::test {

using Utf16 = std::u16string;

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

// Points TQSHAREDDIR (32-bit view) at `folder`.
inline void SetSharedDir(RegistrySandbox& registry, const std::wstring& folder) {
    registry.SetString(KEY_WOW64_32KEY, L"Common\\Installer", L"TQSHAREDDIR", folder);
}

// One journal entry with its data.
struct Call {
    SimJournalEntry entry;
    std::vector<std::uint8_t> data;

    std::string Name() const { return entry.call; }
    Utf16 Target() const { return reinterpret_cast<const char16_t*>(entry.target); }
    Utf16 AssemblyName() const { return reinterpret_cast<const char16_t*>(entry.assemblyName); }
    Utf16 ChecksumText() const { return reinterpret_cast<const char16_t*>(entry.checksumText); }
};

inline std::vector<Call> Journal(const SimClient& sim) {
    std::vector<Call> calls;
    const std::int32_t count = sim.JournalCount();
    for (std::int32_t i = 0; i < count; ++i) {
        Call call{};
        EXPECT_EQ(sim.JournalEntryAt(i, &call.entry), 0);
        call.data.resize(sim.JournalData(i, nullptr, 0));
        if (!call.data.empty()) {
            sim.JournalData(i, call.data.data(), static_cast<std::uint32_t>(call.data.size()));
        }
        calls.push_back(call);
    }
    return calls;
}

// The entries of one call name, in order.
inline std::vector<Call> CallsOf(const SimClient& sim, const std::string& name) {
    std::vector<Call> selected;
    for (const Call& call : Journal(sim)) {
        if (call.Name() == name) {
            selected.push_back(call);
        }
    }
    return selected;
}

// The command numbers of the sends, in order.
inline std::vector<std::int32_t> SentCommands(const SimClient& sim) {
    std::vector<std::int32_t> commands;
    for (const Call& call : CallsOf(sim, "AssemblyPackageSender.Send")) {
        commands.push_back(call.entry.command);
    }
    return commands;
}

inline SimControllerState StateOf(const SimClient& sim, const Utf16& target) {
    SimControllerState state{};
    EXPECT_EQ(sim.GetControllerState(reinterpret_cast<const std::uint16_t*>(target.c_str()), &state), 0);
    return state;
}

inline std::string ConfigurationOf(const SimClient& sim, const Utf16& target) {
    const auto* name = reinterpret_cast<const std::uint16_t*>(target.c_str());
    std::string text(sim.GetConfiguration(name, nullptr, 0), '\0');
    sim.GetConfiguration(name, text.data(), static_cast<std::uint32_t>(text.size()));
    return text;
}

inline void Preload(const SimClient& sim, const Utf16& target, const std::string& document) {
    ASSERT_EQ(sim.PreloadConfiguration(reinterpret_cast<const std::uint16_t*>(target.c_str()), document.data(),
                                       static_cast<std::uint32_t>(document.size())),
              0);
}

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
