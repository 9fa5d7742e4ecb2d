// The order in which the process-wide state goes at unload: the registry releases the
// assemblies of open transactions while the framework module that made them is still loaded.
#include <cstdint>

#include <gtest/gtest.h>

#include "FrameworkFixture.h"
#include "api/LibraryState.h"
#include "api/ScanSettingsOperations.h"
#include "api/TransactionOperations.h"
#include "foundation/ModuleCalls.h"

namespace {

using namespace tq::quorvel;

// References the stand-in still counted when the loader released its module, -1 before that.
std::int32_t referencesAtRelease = -1;
const SimClient* observed = nullptr;

BOOL WINAPI RecordingFreeLibrary(HMODULE module) {
    if (observed != nullptr && module == observed->Module()) {
        referencesAtRelease = observed->ReferenceCount();
    }
    return FreeLibrary(module);
}

TEST(LibraryState, RegistryReleasesItsAssembliesBeforeTheFrameworkModuleGoes) {
    qv::test::RegistrySandbox registry;
    qv::test::SetSharedDir(registry, SimClient::SharedFolder(L"shared"));
    const SimClient& sim = SimClient::Main();
    sim.Reset();
    observed = &sim;
    tq::pql::ModuleCalls calls;
    calls.freeLibrary = &RecordingFreeLibrary;
    tq::pql::ScopedModuleCalls recording(calls);
    {
        LibraryState state;
        std::uint32_t refnum = 0;
        ASSERT_EQ(operations::StartTransaction(state.registry, nullptr, &refnum), 0);
        const char16_t target[] = u"plc";
        ASSERT_EQ(operations::SetIOScanPeriod(state.framework, state.registry, refnum,
                                              reinterpret_cast<const tq::pql::wchar*>(target), 50),
                  0);
        ASSERT_EQ(sim.ReferenceCount(), 1);
    }
    EXPECT_EQ(referencesAtRelease, 0) << "released when the module went: " << referencesAtRelease;
    observed = nullptr;
}

}  // namespace
