/*
 * Checks the names that quorvel.dll exports in two ways: it looks up known names and compares
 * their addresses, and it reads the export directory out of the mapped image and compares the
 * names there with an expected set. Two tables drive this, one for pairs that share a function and
 * one for pairs that must not. An added, renamed or removed export has to be entered in a table
 * before the tests pass again. The final test calls an export instead of just comparing addresses.
 */
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "LoadedLibrary.h"

namespace {

// A row in Exports demands equal addresses, a row in OwnBodies different ones. The first field can
// also hold an undecorated name such as SetRORIModule, so namespaced functions are counted by
// their _ZN prefix and not by rows.
struct ExportPair {
    const char* decorated;  // namespaced function
    const char* plain;      // second name of the same function, or null
};

// The _ZN names use the Itanium C++ mangling: in the first row 16 is the length of
// StartTransaction, PKt is const unsigned short* and Pj is unsigned int*. A changed parameter type
// therefore changes the name and breaks its row, while a changed return type goes unnoticed.
// EnableForcing and ForceVariable have null here because their plain names stand in OwnBodies.
const ExportPair Exports[] = {
    {"_ZN2tq7quorvel16StartTransactionEPKtPj", "_StartTransactionW"},
    {"_ZN2tq7quorvel17CancelTransactionEj", "_CancelTransaction"},
    {"_ZN2tq7quorvel16ApplyTransactionEj", "_ApplyTransaction"},
    {"_ZN2tq7quorvel13SetIOScanModeEPKt15_ylceEngineMode", "_SetIOScanModeW"},
    {"_ZN2tq7quorvel15SetIOScanPeriodEjPKtj", "_SetIOScanPeriodW"},
    {"_ZN2tq7quorvel19GetIOScanPropertiesEjPKtPjS3_S3_S3_", "_GetIOScanPropertiesW"},
    {"_ZN2tq7quorvel13EnableForcingEjPKtb", nullptr},
    {"_ZN2tq7quorvel13ForceVariableEjPKtbPKvj", nullptr},
    {"_ZN2tq7quorvel14ClearAllForcesEPKt", "_ClearAllForcesW"},
    {"_ZN2tq7quorvel14ClearAllFaultsEPKt", "_ClearAllFaultsW"},
    {"_ZN2tq7quorvel10ClearFaultEPKti", "_ClearFaultW"},
    {"_ZN2tq7quorvel23AddOneConfigurableFaultEjPKtPv", "_AddOneConfigurableFaultW"},
    {"_ZN2tq7quorvel25ClearOneConfigurableFaultEjPKti", "_ClearOneConfigurableFaultW"},
    {"_ZN2tq7quorvel23GetConfiguredFaultCountEjPKtPj", "_GetConfiguredFaultCountW"},
    {"_ZN2tq7quorvel22GetAllConfiguredFaultsEjPKtPP15_ConfFaultArray", "_GetAllConfiguredFaultsW"},
    {"_ZN2tq7quorvel28UpdateAutoPublishedVariablesEPKt", "_UpdateAutoPublishedVariablesW"},
    {"_ZN2tq7quorvel22SendPassthroughCommandEPKtP11IylAssemblyi", nullptr},
    {"_ZN2tq7quorvel33SendPassthroughCommandWhileLockedEPKtP11IylAssemblyi", nullptr},
    {"SetRORIModuleHook", "SetYLRTTLSIndexHook"},
    {"SetRORIModule", nullptr},
    {"SetYLRTTLSIndex", nullptr},
};

TEST(ExportTable, EveryExportIsFoundAndPlainNamesShareTheFunction) {
    qv::test::LoadedLibrary library;
    ASSERT_NE(library.Module(), nullptr) << "quorvel.dll did not load, error " << GetLastError();
    for (const ExportPair& pair : Exports) {
        void* decorated = library.Find(pair.decorated);
        EXPECT_NE(decorated, nullptr) << pair.decorated;
        if (pair.plain != nullptr) {
            EXPECT_EQ(library.Find(pair.plain), decorated) << pair.plain;
        }
    }
}

// The two plain-named entries with bodies of their own.
const ExportPair OwnBodies[] = {
    {"_ZN2tq7quorvel13EnableForcingEjPKtb", "_EnableForcingW"},
    {"_ZN2tq7quorvel13ForceVariableEjPKtbPKvj", "_ForceVariableW"},
};

// The names in the module's export directory.
std::set<std::string> ExportedNames(HMODULE module) {
    // An HMODULE is the address at which the image is mapped, so the base-relative offsets in its
    // headers can be added to it directly. The raw bytes of the DLL file would not allow this.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
    std::set<std::string> exported;
    // Two names of one function are two entries here. A function exported by ordinal alone has no
    // entry, so it would go unseen.
    for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
        exported.insert(reinterpret_cast<const char*>(base + names[i]));
    }
    return exported;
}

TEST(ExportTable, TheTableIsCompleteAndHoldsNothingElse) {
    qv::test::LoadedLibrary library;
    ASSERT_NE(library.Module(), nullptr);
    std::set<std::string> expected;
    std::size_t decorated = 0;
    std::size_t plain = 0;
    for (const ExportPair& pair : Exports) {
        expected.insert(pair.decorated);
        decorated += std::strncmp(pair.decorated, "_ZN", 3) == 0 ? 1 : 0;
        if (pair.plain != nullptr) {
            expected.insert(pair.plain);
            plain += pair.plain[0] == '_' ? 1 : 0;
        }
    }
    for (const ExportPair& pair : OwnBodies) {
        expected.insert(pair.plain);
        ++plain;
    }
    // 14 of the 18 _ZN rows have a plain name, and OwnBodies adds 2, which makes 16.
    // SetYLRTTLSIndexHook has no leading underscore and stays out of the count, though it is in
    // the expected set. The totals catch a name dropped from both the table and the library, which
    // the set comparison would miss.
    EXPECT_EQ(decorated, 18u);
    EXPECT_EQ(plain, 16u);
    EXPECT_EQ(ExportedNames(library.Module()), expected);
}

TEST(ExportTable, EnableForcingWAndForceVariableWHaveBodiesOfTheirOwn) {
    qv::test::LoadedLibrary library;
    for (const ExportPair& pair : OwnBodies) {
        void* own = library.Find(pair.plain);
        EXPECT_NE(own, nullptr) << pair.plain;
        EXPECT_NE(own, library.Find(pair.decorated)) << pair.plain;
    }
}

TEST(ExportTable, HostSettersAreFunctionsOfTheirOwn) {
    qv::test::LoadedLibrary library;
    void* hook = library.Find("SetRORIModuleHook");
    EXPECT_NE(library.Find("SetRORIModule"), hook);
    EXPECT_NE(library.Find("SetYLRTTLSIndex"), hook);
    EXPECT_NE(library.Find("SetRORIModule"), library.Find("SetYLRTTLSIndex"));
}

TEST(ExportTable, HookAcceptsAnyCallAndChangesNothing) {
    qv::test::LoadedLibrary library;
    auto hook = library.Get<void (*)(int, const char*, double)>("SetYLRTTLSIndexHook");
    ASSERT_NE(hook, nullptr);
    hook(7, "anything", 2.5);  // cdecl: the caller cleans up whatever it pushed
    auto start = library.Get<int (*)(const unsigned short*, unsigned*)>("_StartTransactionW");
    unsigned refnum = 0;
    EXPECT_EQ(start(nullptr, &refnum), 0);
    // The first transaction gets number 1, so a number used up by the hook call would show here.
    EXPECT_EQ(refnum, 1u);
}

}  // namespace
