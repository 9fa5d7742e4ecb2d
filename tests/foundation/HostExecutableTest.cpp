// This program is a host itself: it is built with the host stand-in's source, exports
// gRORIVersion, YlVarToPQLFlex and DSDisposePtr, and has an image version of its own.
#include <gtest/gtest.h>

#include "HostStandIn.h"
#include "foundation/HostFunctions.h"

namespace {

using namespace tq::pql::host;

TEST(HostExecutableTest, WithoutSettersTheExecutableIsTheHost) {
    SetHostModule(nullptr);
    SetHostTlsIndex(NoTlsIndex);
    HostStandInReset();
    const HMODULE executable = GetModuleHandleA(nullptr);
    EXPECT_EQ(FindCurrentHostModule(), executable);
    EXPECT_EQ(HostImageVersion(executable), HostStandInVersionWord());

    const host_standin::HostValue value{host_standin::ValueType::Float64, 0, 2.5, nullptr, 0};
    void* data = nullptr;
    std::int32_t size = 0;
    EXPECT_EQ(HostYlVarToPQLFlex(reinterpret_cast<std::uintptr_t>(&value), &data, &size), 0);
    EXPECT_EQ(size, 8);
    HostDSDisposePtr(data);
    host_standin::Counters counters{};
    HostStandInGetCounters(&counters);
    EXPECT_EQ(counters.flattenCalls, 1u);
    EXPECT_EQ(counters.disposeCalls, 1u);
    EXPECT_EQ(counters.liveBlocks, 0);
}

TEST(HostExecutableTest, ProcessWideModuleComesBeforeTheExecutable) {
    const HMODULE other = LoadLibraryW(L"vlhost.dll");
    ASSERT_NE(other, nullptr);
    SetHostModule(other);
    EXPECT_EQ(FindCurrentHostModule(), other);
    SetHostModule(nullptr);
    FreeLibrary(other);
}

}  // namespace
