// Deliveries and read-backs of the transport layer that the exports do not reach on their own:
// deploying and fetching through an end point that is already open, and the deployed text.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "TransportFixture.h"
#include "config/CEConfigData.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"

namespace {

using namespace tq::quorvel;
using namespace tq::quorvel::transport;
using namespace qv::test;
using tq::pql::CEConfigData;
using tq::pql::ComPtr;

const Utf16 Target = u"plc7";
// Written out instead of taken from ConfigurationAssemblyName(), so that the sync rows compare an
// independent text with the library's.
const Utf16 Configuration = u"{D532FE0C-786E-4EFA-BE34-0CC1692B653A}";
// The literal does not fit a signed 32-bit value, hence the cast. The result is negative
// (-2147024891), which is what makes it a failure as an HRESULT.
constexpr std::int32_t Failed = static_cast<std::int32_t>(0x80070005u);

class Delivery : public TransportFixture {
protected:
    Delivery() { EXPECT_EQ(framework.Load(), 0); }

    // The caller closes the end point itself. Creating and opening it go through the simulator
    // too, so a test that counts calls resets the journal afterwards.
    ComPtr<AssemblyHostEndPoint> OpenEndPoint() {
        ComPtr<AssemblyHostEndPoint> endPoint;
        EXPECT_EQ(framework.CreateHostEndPoint(W(Target), endPoint), 0);
        EXPECT_EQ(endPoint->Open(), 0);
        return endPoint;
    }
    // The period is the only property set, so it tells one revision from another in the deployed
    // text. Callers may pass Get() of the returned temporary, because it lives until the end of
    // the full expression.
    ComPtr<IylAssembly> ConfigurationAssembly(std::uint32_t period) {
        ComPtr<IylAssembly> assembly = NewAssembly(Configuration);
        CEConfigData document;
        document.SetCPUBasePeriod(period);
        EXPECT_EQ(AttachDocument(document, assembly.Get()), 0);
        return assembly;
    }
};

TEST_F(Delivery, ThroughAnOpenEndPointDeploysAndCollectsWithoutOpeningOrClosing) {
    EXPECT_EQ(DeliverThroughEndPoint(nullptr, nullptr, W(Target)), StatusInvalidArgument);
    {
        const ComPtr<AssemblyHostEndPoint> endPoint = OpenEndPoint();
        EXPECT_EQ(DeliverThroughEndPoint(nullptr, endPoint.Get(), W(Target)), StatusInvalidArgument);
        sim.Reset();
        ASSERT_EQ(DeliverThroughEndPoint(ConfigurationAssembly(5).Get(), endPoint.Get(), W(Target)), 0);
        // A second revision takes the deployed text of the first.
        ASSERT_EQ(DeliverThroughEndPoint(ConfigurationAssembly(6).Get(), endPoint.Get(), W(Target)), 0);
        sim.InjectStatus("AssemblyHostEndPoint.Deploy", 1, SimStatusBadDeployMode);
        EXPECT_EQ(DeliverThroughEndPoint(ConfigurationAssembly(7).Get(), endPoint.Get(), W(Target)),
                  SimStatusBadDeployMode);
        sim.InjectResult("AssemblyHostEndPoint.Deploy", 1, Failed);
        EXPECT_EQ(DeliverThroughEndPoint(ConfigurationAssembly(7).Get(), endPoint.Get(), W(Target)), Failed);
        EXPECT_EQ(endPoint->Close(), 0);
    }
    EXPECT_TRUE(CallsOf(sim, "AssemblyHostEndPoint.Open").empty());
    EXPECT_EQ(CallsOf(sim, "AssemblyHostEndPoint.Close").size(), 1u);
    EXPECT_NE(ConfigurationOf(sim, Target).find(Property("CPUBasePeriod", 6)), std::string::npos);
}

TEST_F(Delivery, SyncCopiesTheDeployedTextOnlyForTheExpectedName) {
    Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
    const ComPtr<AssemblyHostEndPoint> endPoint = OpenEndPoint();
    struct Row {
        Utf16 name;
        bool synced;
    };
    const Row rows[] = {{Configuration, true}, {u"{d532fe0c-786e-4efa-be34-0cc1692b653a}", true}, {u"other", false}};
    for (const Row& row : rows) {
        sim.Reset();
        Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
        const ComPtr<IylAssembly> assembly = NewAssembly(row.name);
        EXPECT_EQ(SyncDeployedText(*endPoint, W(Target), *assembly, ConfigurationAssemblyName()), 0);
        EXPECT_EQ(CallsOf(sim, "IylAssembly.SetDeployedText").size(), row.synced ? 1u : 0u);
    }
    const ComPtr<IylAssembly> assembly = NewAssembly(Configuration);
    sim.InjectResult("AssemblyHostEndPoint.FindDeployed", 1, Failed);
    EXPECT_EQ(SyncDeployedText(*endPoint, W(Target), *assembly, ConfigurationAssemblyName()), Failed);
    sim.Reset();
    EXPECT_EQ(SyncDeployedText(*endPoint, W(Target), *assembly, ConfigurationAssemblyName()), 0) << "none deployed";
    EXPECT_TRUE(CallsOf(sim, "IylAssembly.SetDeployedText").empty());
    endPoint->Close();
}

TEST_F(Delivery, FetchThroughAnOpenEndPointPassesFailuresThrough) {
    const ComPtr<AssemblyHostEndPoint> endPoint = OpenEndPoint();
    const auto name = ConfigurationAssemblyName();
    ComPtr<IylAssembly> empty;
    EXPECT_EQ(FetchAssembly(name, endPoint.Get(), W(Target), empty), StatusInvalidArgument);
    ComPtr<IylAssembly> assembly = NewAssembly(u"into");
    EXPECT_EQ(FetchAssembly(name, nullptr, W(Target), assembly), StatusInvalidArgument);
    EXPECT_EQ(FetchAssembly(name, endPoint.Get(), W(Target), assembly), StatusNotOnTarget);
    Preload(sim, Target, Document(Property("IOScanPowerupMode", 1)));
    ASSERT_EQ(FetchAssembly(name, endPoint.Get(), W(Target), assembly), 0);
    CEConfigData document;
    ASSERT_EQ(ReadAssemblyDocument(assembly.Get(), document), 0);
    std::uint32_t mode = 0;
    EXPECT_EQ(document.GetIOScanPowerupMode(&mode), S_OK);
    EXPECT_EQ(mode, 1u);
    sim.InjectResult("AssemblyHostEndPoint.Fetch", 1, Failed);
    EXPECT_EQ(FetchAssembly(name, endPoint.Get(), W(Target), assembly), Failed) << "unchanged, not a target failure";
    endPoint->Close();
}

TEST_F(Delivery, FetchConfigurationClosesItsEndPointAlsoAfterAFailedOpen) {
    const auto name = ConfigurationAssemblyName();
    ComPtr<IylAssembly> empty;
    EXPECT_EQ(FetchConfiguration(framework, W(Target), name, empty), StatusInvalidArgument);
    ComPtr<IylAssembly> assembly = NewAssembly(u"into");
    EXPECT_EQ(FetchConfiguration(framework, nullptr, name, assembly), StatusInvalidArgument);
    EXPECT_TRUE(Journal(sim).size() == 2u) << "only the test's own assembly calls";
    // The failed open must skip the fetch but not the close, and the caller gets the code of the
    // open.
    sim.InjectResult("AssemblyHostEndPoint.Open", 1, Failed);
    EXPECT_EQ(FetchConfiguration(framework, W(Target), name, assembly), Failed);
    EXPECT_EQ(CallsOf(sim, "AssemblyHostEndPoint.Close").size(), 1u);
    EXPECT_TRUE(CallsOf(sim, "AssemblyHostEndPoint.Fetch").empty());
}

TEST_F(Delivery, DeliverConfigurationRefusesANullTargetBeforeCreatingAnything) {
    const ComPtr<IylAssembly> assembly = ConfigurationAssembly(3);
    // Building the assembly is journaled as well. Only after this reset does a count of zero show
    // that the null target was refused before any framework call.
    sim.Reset();
    EXPECT_EQ(DeliverConfiguration(framework, nullptr, assembly.Get()), StatusInvalidArgument);
    EXPECT_EQ(sim.JournalCount(), 0);
    sim.SetUnreachable(reinterpret_cast<const std::uint16_t*>(Target.c_str()), 1);
    // The same assembly is used again, so the changed answer comes from the target alone. An
    // unreachable one is reported as StatusTargetFailure.
    EXPECT_EQ(DeliverConfiguration(framework, W(Target), assembly.Get()), StatusTargetFailure);
}

// A lock reply whose size is larger than its block is not read: the lock request fails.
TEST_F(Delivery, LockReplyLargerThanItsBlockIsNotRead) {
    const ComPtr<IylAssembly> assembly = ConfigurationAssembly(5);
    sim.InjectSizeExcess("AssemblyPackageSender.Send", 1, 64);
    EXPECT_EQ(SendPassthroughCommandWhileLocked(framework, W(Target), assembly.Get(), 8), StatusTargetFailure);
    EXPECT_EQ(CallsOf(sim, "AssemblyPackageSender.Send").size(), 1u) << "nothing is sent under the lock";
    sim.Reset();
    EXPECT_EQ(SendPassthroughCommandWhileLocked(framework, W(Target), assembly.Get(), 8), StatusOk);
}

}  // namespace
