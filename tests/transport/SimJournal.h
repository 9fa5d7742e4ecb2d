// Reading the stand-in framework's journal and controllers in tests, and pointing the library
// at one of the build's shared folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RegistrySandbox.h"
#include "SimClient.h"
#include "foundation/StringBase.h"

namespace qv::test {

using Utf16 = std::u16string;

// The text as the library's wide-string pointer.
inline const tq::pql::wchar* W(const Utf16& text) { return reinterpret_cast<const tq::pql::wchar*>(text.c_str()); }

// A CEConfig text as the library writes it, with the given property lines.
inline std::string Document(const std::string& properties) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<CEConfig>\n" + properties + "</CEConfig>\n";
}
inline std::string Property(const char* name, std::uint32_t value) {
    return std::string("\t<Property Name=\"") + name + "\">" + std::to_string(value) + "</Property>\n";
}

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

}  // namespace qv::test
