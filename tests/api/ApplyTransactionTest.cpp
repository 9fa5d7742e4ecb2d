// Applying a transaction whose command list holds assemblies: the commands go first, each as a
// plain send of its own, then the configuration is deployed; the first failure stops the
// delivery, and every assembly is released and the refnum freed either way. The lists are
// filled here directly, with commands that no operation of this library puts into them.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RegistrySandbox.h"
#include "SimJournal.h"
#include "api/LibraryState.h"
#include "api/TransactionOperations.h"
#include "config/CEConfigData.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"

namespace {

using namespace tq::quorvel;
using namespace qv::test;
using tq::pql::CEConfigData;
using tq::pql::ComPtr;

const Utf16 Target = u"plc9";
// The top bit is set, so the cast gives a negative status, -2132930815; the test expects
// ApplyTransaction to hand it back unchanged.
constexpr std::int32_t Refused = static_cast<std::int32_t>(0x80DE0F01u);

// Opens one transaction on the target for each test. A test fills its lists, applies it and reads
// the simulator's journal; the transaction must be applied or cancelled before the test ends.
class ApplyTransaction : public ::testing::Test {
protected:
    ApplyTransaction() : sim(SimClient::Main()) {
        SetSharedDir(registry, SimClient::SharedFolder(L"shared"));
        sim.Reset();
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function, which a
        // constructor does not allow.
        EXPECT_EQ(state.framework.Load(), 0);
        EXPECT_EQ(operations::StartTransaction(state.registry, W(Target), &refnum), 0);
    }
    // Runs while `state` is still alive, so an assembly left in an open transaction still counts
    // here and fails the test.
    ~ApplyTransaction() override { EXPECT_EQ(sim.ReferenceCount(), 0); }

    // A passthrough assembly with the document, appended to the transaction's list.
    void Append(transport::PendingKind kind, const std::string& name, std::int32_t command, CEConfigData& document) {
        // This pointer gives up its reference on return; the list entry holds its own, which keeps
        // the assembly alive until the transaction ends.
        ComPtr<IylAssembly> assembly;
        const Utf16 wide(name.begin(), name.end());
        ASSERT_EQ(transport::CreatePassthroughAssembly(state.framework, tq::pql::StringBase<tq::pql::wchar>(W(wide)),
                                                       assembly),
                  0);
        ASSERT_EQ(transport::AttachDocument(document, assembly.Get()), 0);
        // `command` reaches only the command list; for a configuration assembly it is ignored, as
        // with the 2 that Fill passes.
        const Status added = kind == transport::PendingKind::Command
                                 ? transport::AddCommandAssembly(state.registry, refnum, assembly.Get(), command)
                                 : transport::AddConfigurationAssembly(state.registry, refnum, assembly.Get());
        ASSERT_EQ(added, 0);
    }
    // Two commands with different numbers, 12 and then 6, make the order of sending visible; the
    // period of 90 marks the deployed configuration.
    void Fill() {
        CEConfigData clearFault;
        clearFault.SetFaultToClear(4);
        Append(transport::PendingKind::Command, "{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_Passthrough", 12, clearFault);
        CEConfigData empty;
        Append(transport::PendingKind::Command, "{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_Passthrough", 6, empty);
        CEConfigData period;
        period.SetCPUBasePeriod(90);
        Append(transport::PendingKind::Configuration, "{D532FE0C-786E-4EFA-BE34-0CC1692B653A}", 2, period);
        // Comes last, so that the tests look at the calls made from here on and not at those that
        // built the assemblies.
        sim.Reset();
    }
    // Index of the first journal entry of `call`, or the journal's size.
    static std::size_t IndexOf(const std::vector<Call>& calls, const std::string& call) {
        std::size_t i = 0;
        while (i < calls.size() && calls[i].Name() != call) ++i;
        // A missing call sorts after every recorded one: EXPECT_LT fails when its left call is
        // missing, but passes when only the right one is, so the presence of Deploy needs the
        // separate count.
        return i;
    }

    // Declared before `state`, so the sandbox is set up first and outlives the library state,
    // since members are destroyed in reverse order.
    RegistrySandbox registry;
    const SimClient& sim;
    LibraryState state;
    std::uint32_t refnum = 0;
};

TEST_F(ApplyTransaction, CommandsGoFirstEachOnASenderOfItsOwnThenTheConfiguration) {
    Fill();
    ASSERT_EQ(operations::ApplyTransaction(state.framework, state.registry, refnum), 0);
    const std::vector<Call> calls = Journal(sim);
    EXPECT_EQ(SentCommands(sim), (std::vector<std::int32_t>{12, 6}));
    // Two commands need two senders, and each must also be closed; one sender shared by both would
    // give a count of 1.
    EXPECT_EQ(CallsOf(sim, "CreateAssemblyPackageSender2").size(), 2u);
    EXPECT_EQ(CallsOf(sim, "AssemblyPackageSender.Close").size(), 2u);
    EXPECT_LT(IndexOf(calls, "AssemblyHostEndPoint.Open"), IndexOf(calls, "AssemblyPackageSender.Send"));
    EXPECT_LT(IndexOf(calls, "AssemblyPackageSender.Send"), IndexOf(calls, "AssemblyHostEndPoint.Deploy"));
    EXPECT_EQ(CallsOf(sim, "AssemblyHostEndPoint.Deploy").size(), 1u);
    EXPECT_NE(ConfigurationOf(sim, Target).find(Property("CPUBasePeriod", 90)), std::string::npos);
    EXPECT_FALSE(state.registry.Contains(refnum));
}

TEST_F(ApplyTransaction, FirstFailingCommandStopsTheDeliveryAndTheTransactionStillEnds) {
    Fill();
    sim.InjectStatus("AssemblyPackageSender.Send", 1, Refused);
    EXPECT_EQ(operations::ApplyTransaction(state.framework, state.registry, refnum), Refused);
    // The refused send is itself in the journal, so 12 appears although it failed; 6 is missing
    // because nothing is sent after the first failure.
    EXPECT_EQ(SentCommands(sim), std::vector<std::int32_t>{12});
    EXPECT_TRUE(CallsOf(sim, "AssemblyHostEndPoint.Deploy").empty());
    EXPECT_TRUE(CallsOf(sim, "AssemblyHostEndPoint.BeginResults").empty()) << "no results after a failure";
    // The end point was opened before the commands went out, so it has to be closed on the failing
    // path too.
    EXPECT_EQ(CallsOf(sim, "AssemblyHostEndPoint.Close").size(), 1u);
    EXPECT_FALSE(state.registry.Contains(refnum));
}

// Unlike a refused command, an end point that cannot be opened does not end the transaction: the
// refnum stays valid and both lists keep their assemblies, so the caller can still cancel it.
TEST_F(ApplyTransaction, FailedEndPointLeavesTheListsUntouched) {
    Fill();
    // Taken after Fill, so it includes the references held by the three pending assemblies; an
    // equal count after the failed apply shows that none was released or leaked.
    const std::int32_t held = sim.ReferenceCount();
    sim.SetUnreachable(reinterpret_cast<const std::uint16_t*>(Target.c_str()), 1);
    EXPECT_EQ(operations::ApplyTransaction(state.framework, state.registry, refnum), StatusTargetFailure);
    EXPECT_EQ(sim.ReferenceCount(), held);
    EXPECT_EQ(state.registry.Pending(refnum, transport::PendingKind::Command).Size(), 2u);
    EXPECT_EQ(state.registry.Pending(refnum, transport::PendingKind::Configuration).Size(), 1u);
    // The transaction is still open here; cancelling it releases the three assemblies, which the
    // fixture's final count of 0 depends on.
    EXPECT_EQ(operations::CancelTransaction(state.registry, refnum), 0);
}

}  // namespace
