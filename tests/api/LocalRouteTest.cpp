// The local route of the forcing and fault-clearing exports: targets that name this machine go
// to the stand-ins of the local engine, which may serve, decline or fail; everything else, and
// every call inside a transaction, goes to the stand-in framework.

// The socket headers come before any other system header.
#include "osdep/HostInfo.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OperationFixture.h"
#include "TaskMemorySpy.h"
#include "api/Status.h"

namespace {

// This program's own copy of the host information (LocalTargets reads its addresses) binds
// ws2_32.dll at its first use, a process-wide object that is kept: it is made before the tests,
// so that the first test that asks is not charged with its blocks.
class ResolverBindingFirst : public testing::Environment {
public:
    void SetUp() override { static_cast<void>(tq::pql::osdep::GetResolverBinding()); }
};
testing::Environment* const resolverBindingFirst = testing::AddGlobalTestEnvironment(new ResolverBindingFirst);

using namespace qv::test;
using namespace tq::quorvel;
using engine_standin::Behaviour;
using engine_standin::Operation;

// Must not be an address of the machine running the tests: one that owned it would take the local
// route, and the tests that expect a send to this target would fail.
const Utf16 Remote = u"10.0.0.5";
const wchar_t* const MachineName = L"quorvel-local-node";

// Copies code unit by code unit, which loses nothing on Windows, where wchar_t is 16 bits wide
// like char16_t.
Utf16 Utf16Of(const std::wstring& text) { return Utf16(text.begin(), text.end()); }

// Names and addresses of this machine: the fixed names, the registry's machine name (set by
// the fixture), the computer name, the loopback addresses and the first IPv4 adapter address
// this process finds.
std::vector<Utf16> LocalTargets() {
    // The second spelling of localhost checks that the comparison ignores case.
    std::vector<Utf16> targets = {u"localhost", u"LocalHost", Utf16Of(MachineName), u"127.0.0.1", u"::1"};
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
    // Goes in as the capacity including the terminator and comes back as the length without it, so
    // the string built from it carries no trailing null. If the call fails, this target is simply
    // left out.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(computer, &size)) targets.push_back(Utf16Of(std::wstring(computer, size)));
    // Loopback addresses are passed over because the list already has them. One adapter address is
    // enough, and a machine without any just gives a shorter list.
    for (const tq::pql::osdep::IPAddress& address : tq::pql::osdep::HostInfo::Instance().CachedAddresses()) {
        if (address.Family() == tq::pql::osdep::IPFamily::IPv4 && !address.IsLoopback()) {
            const std::uint8_t* b = address.Bytes();
            const std::string text = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
                                     "." + std::to_string(b[3]);
            targets.push_back(Utf16(text.begin(), text.end()));
            break;
        }
    }
    tq::pql::osdep::HostInfo::DestroyInstance();  // this process's own, not the library's
    return targets;
}

// Asks for the number of recorded calls first, then fills one entry per index. The tests index the
// result in the order in which they made the calls.
std::vector<engine_standin::Call> ManagerCalls() {
    std::vector<engine_standin::Call> calls(YlicvStandInCallCount());
    for (std::uint32_t i = 0; i < calls.size(); ++i) EXPECT_TRUE(YlicvStandInGetCall(i, &calls[i]));
    return calls;
}

// The fault-clearing calls are recorded here, while the forcing calls land in the list of
// ManagerCalls.
std::vector<engine_standin::Call> EngineOperationCalls() {
    std::vector<engine_standin::Call> calls(YlceStandInCallCount());
    for (std::uint32_t i = 0; i < calls.size(); ++i) EXPECT_TRUE(YlceStandInGetCall(i, &calls[i]));
    return calls;
}

// Leaves the targets out, so that the journals of two calls that differ only in their target
// compare equal.
std::vector<std::string> CallNames(const SimClient& sim) {
    std::vector<std::string> names;
    for (const Call& call : Journal(sim)) names.push_back(call.Name());
    return names;
}

class LocalRoute : public OperationFixture {
protected:
    explicit LocalRoute(const wchar_t* shared = L"shared") : OperationFixture(shared) {
        // The base constructor has already loaded the library, so the name is in place before the
        // first export call but not before the load.
        registry.SetString(KEY_WOW64_32KEY, L"Sorvan", L"MachineName", MachineName);
    }
};

TEST_F(LocalRoute, LocalTargetsAreServedByTheEngineWithTheExactArgumentsAndNothingIsSent) {
    // Has no terminator, so the size of 3 passed with it is the only thing that bounds it.
    const char value[] = {'x', 'y', 'z'};
    for (const Utf16& target : LocalTargets()) {
        SCOPED_TRACE(std::string(target.begin(), target.end()));
        // Clears the calls recorded for the previous target; without it the exact counts below
        // would hold for the first target only.
        ResetEngine();
        RunEngine(Behaviour::Accept, 0, false);  // the fault handler answers false: no matter
        const Utf16 reference = u"\\\\" + target + u"\\Mod1/AI0";
        // Mode 1 must arrive as flag true and mode 2 as flag false.
        EXPECT_EQ(enableForcing(0, target.c_str(), 1), 0);
        EXPECT_EQ(enableForcing(0, target.c_str(), 2), 0);
        EXPECT_EQ(forceVariable(0, reference.c_str(), true, value, 3), 0);
        EXPECT_EQ(forceVariable(0, reference.c_str(), false, nullptr, 0), 0);
        EXPECT_EQ(clearAllForces(target.c_str()), 0);
        EXPECT_EQ(clearAllFaults(target.c_str()), 0);
        EXPECT_EQ(clearFault(target.c_str(), -77), 0);
        EXPECT_EQ(sim.JournalCount(), 0) << "nothing reaches the framework";

        const std::vector<engine_standin::Call> manager = ManagerCalls();
        // The seven calls above split into five for the variable manager and two for the engine.
        ASSERT_EQ(manager.size(), 5u);
        EXPECT_EQ(manager[0].operation, Operation::EnableForcing);
        EXPECT_TRUE(manager[0].flag);
        EXPECT_EQ(manager[1].operation, Operation::EnableForcing);
        EXPECT_FALSE(manager[1].flag);
        EXPECT_EQ(manager[2].operation, Operation::ForceVariable);
        EXPECT_EQ(Utf16(reinterpret_cast<const char16_t*>(manager[2].path)), u"Mod1/AI0");
        EXPECT_TRUE(manager[2].flag);
        // Compares the pointers, not the bytes, so a copy of the value made on the way would fail
        // here.
        EXPECT_EQ(manager[2].data, static_cast<const void*>(value)) << "the caller's value, unchanged";
        EXPECT_EQ(manager[2].size, 3u);
        EXPECT_EQ(manager[3].operation, Operation::ForceVariable);
        EXPECT_FALSE(manager[3].flag);
        EXPECT_EQ(manager[3].data, nullptr);
        EXPECT_EQ(manager[3].size, 0u);
        EXPECT_EQ(manager[4].operation, Operation::ClearAllForces);

        const std::vector<engine_standin::Call> engine = EngineOperationCalls();
        ASSERT_EQ(engine.size(), 2u);
        EXPECT_EQ(engine[0].operation, Operation::ClearAllFaults);
        EXPECT_EQ(engine[1].operation, Operation::ClearFault);
        EXPECT_EQ(engine[1].faultCode, -77);
    }
}

TEST_F(LocalRoute, BarePathIsOnLocalhostAndTakesTheLocalRoute) {
    RunEngine(Behaviour::Accept);
    EXPECT_EQ(forceVariable(0, u"Mod1/AI0", true, nullptr, 0), 0);
    EXPECT_EQ(sim.JournalCount(), 0);
    const std::vector<engine_standin::Call> manager = ManagerCalls();
    ASSERT_EQ(manager.size(), 1u);
    EXPECT_EQ(Utf16(reinterpret_cast<const char16_t*>(manager[0].path)), u"Mod1/AI0");
}

TEST_F(LocalRoute, OtherHostsTransactionsAndTheConfigurableFaultsNeverTakeIt) {
    RunEngine(Behaviour::Accept);
    // Shows that the local route works in this setup; otherwise an unchanged call count at the end
    // would mean nothing.
    ASSERT_EQ(forceVariable(0, u"\\\\localhost\\a", true, nullptr, 0), 0);  // a local call first
    const std::uint32_t served = EngineCalls();
    EXPECT_EQ(forceVariable(0, u"\\\\10.0.0.7\\a", true, nullptr, 0), 0);
    EXPECT_EQ(enableForcing(0, Remote.c_str(), 1), 0);
    EXPECT_EQ(clearAllFaults(Remote.c_str()), 0);
    // The transaction and both its operations name localhost, so only the nonzero refnum keeps
    // them off the local route. The engine calls are counted after the apply, which covers the
    // recording as well as the delivery.
    const std::uint32_t refnum = Start(u"localhost");
    EXPECT_EQ(enableForcing(refnum, u"localhost", 1), 0);
    EXPECT_EQ(forceVariable(refnum, u"\\\\localhost\\b", true, nullptr, 0), 0);
    EXPECT_EQ(apply(refnum), 0);
    const ConfFault fault = {5, 1, 1, 1, 1};
    EXPECT_EQ(addFault(0, u"localhost", &fault), 0);
    std::uint32_t count = 0;
    EXPECT_EQ(faultCount(0, u"localhost", &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(EngineCalls(), served);
    EXPECT_EQ(StateOf(sim, u"10.0.0.7").forcedCount, 1u);
    EXPECT_EQ(StateOf(sim, Remote).forcingEnabled, 1);
    // Compared as a whole sequence, so a missing, additional or reordered command fails the test.
    EXPECT_EQ(SentCommands(sim), (std::vector<std::int32_t>{10, 9, 11, 10, 10, 11, 6, 10}));
}

TEST_F(LocalRoute, DecliningEngineLeavesTheSameJournalAsARemoteTarget) {
    using Op = std::int32_t (*)(LocalRoute&, const Utf16&);
    // The lambdas capture nothing, which lets them convert to plain function pointers; the fixture
    // is therefore passed in as an argument.
    const Op ops[] = {
        [](LocalRoute& t, const Utf16& target) { return t.enableForcing(0, target.c_str(), 1); },
        [](LocalRoute& t, const Utf16& target) {
            const Utf16 reference = u"\\\\" + target + u"\\v";
            return t.forceVariable(0, reference.c_str(), true, nullptr, 0);
        },
        [](LocalRoute& t, const Utf16& target) { return t.clearAllForces(target.c_str()); },
        [](LocalRoute& t, const Utf16& target) { return t.clearAllFaults(target.c_str()); },
        [](LocalRoute& t, const Utf16& target) { return t.clearFault(target.c_str(), 3); },
    };
    for (std::size_t i = 0; i < std::size(ops); ++i) {
        SCOPED_TRACE(i);
        sim.Reset();
        ResetEngine();
        ASSERT_EQ(ops[i](*this, Remote), 0);
        // The journal of the remote call serves as the expected value, so the test needs no list
        // of framework calls of its own.
        const std::vector<std::string> remote = CallNames(sim);
        for (Behaviour behaviour : {Behaviour::Decline, Behaviour::NotRunning}) {
            sim.Reset();
            RunEngine(behaviour);
            ASSERT_EQ(ops[i](*this, u"localhost"), 0);
            EXPECT_EQ(CallNames(sim), remote);
            // The names compared above say nothing of the target, so it is checked separately: the
            // fallback must still send to localhost.
            for (const Call& call : CallsOf(sim, "AssemblyPackageSender.Send")) EXPECT_EQ(call.Target(), u"localhost");
        }
    }
}

TEST_F(LocalRoute, MemoryRunningOutWhileAskingWhetherTheTargetIsLocalIsAnAssemblyFailure) {
    RunEngine(Behaviour::Accept);
    // Each round moves the point of failure, so that more than the first allocation is covered.
    for (std::uint32_t skip = 0; skip < 3; ++skip) {
        SCOPED_TRACE(skip);
        std::int32_t results[2];
        {
            // The results are stored and checked only after this scope ends, so the checks do not
            // run while allocations are made to fail.
            ScopedAllocationFailure failure(skip);
            results[0] = clearFault(u"quorvel-remote-node", 1);
            results[1] = enableForcing(0, u"10.0.0.5", 1);
        }
        EXPECT_EQ(results[0], StatusAssemblyFailure);
        EXPECT_EQ(results[1], StatusAssemblyFailure);
    }
    // Neither target is local, yet a failed lookup must not be taken for the answer "remote": the
    // call ends before either route starts.
    EXPECT_EQ(EngineCalls(), 0u);
    EXPECT_EQ(sim.JournalCount(), 0);
}

class LocalFailure : public LocalRoute {
protected:
    // The framework cannot be loaded: a remote route would answer StatusFrameworkNotLoaded.
    LocalFailure() : LocalRoute(L"shared-empty") {}
};

TEST_F(LocalFailure, EngineFailuresAreReturnedAndTheRemoteRouteDoesNotRun) {
    struct Row {
        Behaviour behaviour;
        std::int32_t code;
        std::int32_t expected;
    };
    // A code thrown by the engine comes back unchanged, even one equal to a status of this
    // library. The other two exceptions carry no code, so each maps to a fixed result; 0x80004005
    // is E_FAIL, which is -2147467259 as a signed value.
    const Row rows[] = {
        {Behaviour::ThrowOwnCode, -12345, -12345},
        {Behaviour::ThrowOwnCode, StatusTargetFailure, StatusTargetFailure},
        {Behaviour::ThrowBadAlloc, 0, 2},
        {Behaviour::ThrowStandard, 0, static_cast<std::int32_t>(0x80004005u)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.behaviour));
        ResetEngine();
        RunEngine(row.behaviour, row.code);
        EXPECT_EQ(enableForcing(0, u"localhost", 1), row.expected);
        EXPECT_EQ(forceVariable(0, u"v", true, nullptr, 0), row.expected);
        EXPECT_EQ(clearAllForces(u"127.0.0.1"), row.expected);
        EXPECT_EQ(clearAllFaults(u"localhost"), row.expected);
        EXPECT_EQ(clearFault(u"localhost", 1), row.expected);
        // One engine call for each of the five operations, so a failure is not retried. The reset
        // at the top of the loop keeps this at 5 for every row.
        EXPECT_EQ(EngineCalls(), 5u);
    }
    // Declining hands over to the remote route, which then finds no framework.
    RunEngine(Behaviour::Decline);
    EXPECT_EQ(clearFault(u"localhost", 1), StatusFrameworkNotLoaded);
    EXPECT_EQ(sim.JournalCount(), 0);
}

}  // namespace
