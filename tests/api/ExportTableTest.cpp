#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "LoadedLibrary.h"

namespace {

struct ExportPair {
    const char* decorated;  // namespaced function
    const char* plain;      // second name of the same function, or null
};

const ExportPair Exports[] = {
    {"_ZN2tq7quorvel16StartTransactionEPKtPj", "_StartTransactionW"},
    {"_ZN2tq7quorvel17CancelTransactionEj", "_CancelTransaction"},
    {"_ZN2tq7quorvel16ApplyTransactionEj", "_ApplyTransaction"},
    {"_ZN2tq7quorvel13SetIOScanModeEPKt15_ylceEngineMode", "_SetIOScanModeW"},
    {"_ZN2tq7quorvel15SetIOScanPeriodEjPKtj", "_SetIOScanPeriodW"},
    {"_ZN2tq7quorvel19GetIOScanPropertiesEjPKtPjS3_S3_S3_", "_GetIOScanPropertiesW"},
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
    EXPECT_EQ(refnum, 1u);
}

}  // namespace
