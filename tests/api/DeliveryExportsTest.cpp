// The delivering exports as a host program calls them, against the stand-in framework: the
// typical locked request, failures injected into each call of the three deliveries, transactions
// applied, scan settings read back, and the order of checks before and after the framework loads.
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationSweep.h"
#include "FrameworkFixture.h"
#include "TaskMemorySpy.h"
#include "api/Status.h"

namespace {

using namespace qv::test;
using namespace tq::quorvel;

// Calls the library's exports against a simulated deployment framework and compares the status
// returned with what the simulation recorded: its journal of calls, the bytes sent and the state
// of its controllers. A case typically resets the simulation, preloads a configuration or injects
// a failure, makes the call and then reads the journal. Reference counts taken around the calls
// show that the library holds no assembly afterwards, except one pending in an open transaction.
// The tests on loading do without the common fixture: they redirect the registry first, then load
// the library, and unload it by leaving its scope.
const Utf16 Target = u"10.0.0.5";
constexpr std::int32_t Refused = static_cast<std::int32_t>(0x80DE0F01u);  // a status of our own
constexpr std::int32_t Failed = static_cast<std::int32_t>(0x80070005u);   // a framework result

// The document's checksum, computed here bit by bit: reflected CRC-32 (polynomial 0xEDB88320)
// with the register starting at 0 and not inverted.
std::uint32_t Crc(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        // The lowest bit decides whether the polynomial is mixed in after the shift. For the
        // single byte 0x80, seven shifts bring the register down to 1, and the eighth step yields
        // 0 ^ 0xEDB88320, so the result is 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    return crc;
}

// The digits are ASCII, so widening each char to one UTF-16 unit is a complete conversion. The
// value is unsigned and gets no minus sign: 0xFFFFFFFF becomes "4294967295".
Utf16 DecimalText(std::uint32_t value) {
    const std::string digits = std::to_string(value);
    return Utf16(digits.begin(), digits.end());
}

// Taking the array by reference fixes its length at 16 when compiling; a plain pointer does not
// match. The copy lets GUID fields be compared with == against the recorded data.
std::vector<std::uint8_t> Bytes(const std::uint8_t (&field)[16]) { return {field, field + 16}; }

// The 16 bytes of a GUID in network byte order turned into the structure's memory order.
std::vector<std::uint8_t> HostOrderOf(const std::vector<std::uint8_t>& network) {
    // The first field (4 bytes) and the next two (2 bytes each) are reversed; the last eight bytes
    // have no byte order and stay. Network bytes 00 01 02 03 04 05 06 07 become 03 02 01 00 05 04
    // 07 06.
    return {network[3], network[2], network[1],  network[0],  network[5],  network[4],  network[7],  network[6],
            network[8], network[9], network[10], network[11], network[12], network[13], network[14], network[15]};
}

class DeliveryExports : public FrameworkFixture {
protected:
    // A passthrough assembly of the test's own, made through the stand-in.
    IylAssembly* OwnAssembly() {
        // The caller owns the one reference returned. It must give it back with Release and lower
        // referencesKept along with it, as the tests below do, because the increment here records
        // that reference as held by the test.
        IylAssembly* assembly = nullptr;
        EXPECT_EQ(sim.CreateAssemblyPackage(&assembly), 0);
        const std::string text = Document(Property("FaultToClear", 4));
        EXPECT_EQ(assembly->SetData(text.data(), static_cast<std::uint32_t>(text.size())), 0);
        ++referencesKept;
        return assembly;
    }
};

// ---- The typical request --------------------------------------------------------------------

TEST_F(DeliveryExports, SetIOScanModeSendsTheDocumentUnderAFreshLock) {
    ASSERT_EQ(setMode(Target.c_str(), 3), 0);

    // Two assemblies are made for one locked send: first the one carrying the document, then the
    // utility assembly used for locking. The injection table below relies on the same order when
    // it fails call 1 or call 2.
    const std::vector<Call> names = CallsOf(sim, "IylAssembly.SetName");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].AssemblyName(), u"{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_Passthrough");
    EXPECT_EQ(names[1].AssemblyName(), u"Utility Assembly");
    const std::vector<Call> types = CallsOf(sim, "IylAssembly.SetTypeId");
    ASSERT_EQ(types.size(), 2u);
    // The type identifiers are compared as they lie in memory, four little-endian words:
    // 0xD644A961 covers the bytes 61 A9 44 D6.
    const std::uint32_t passthroughWords[4] = {0xD644A961, 0x42573259, 0x89C343A6, 0x6F153291};
    const std::uint32_t utilityWords[4] = {0x2C03DE99, 0x4ECC3D36, 0xA9B8DBB1, 0x28CDD349};
    EXPECT_EQ(std::memcmp(types[0].entry.typeId, passthroughWords, 16), 0);
    EXPECT_EQ(std::memcmp(types[1].entry.typeId, utilityWords, 16), 0);

    // One sender is opened once and carries the three sends in order: lock request, command,
    // release. The ASSERTs on the sizes protect the indexing that follows, since an EXPECT would
    // let the test run on past the end of a short vector.
    const std::vector<Call> opens = CallsOf(sim, "AssemblyPackageSender.Open");
    const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
    ASSERT_EQ(opens.size(), 1u);
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(CallsOf(sim, "CreateAssemblyPackageSender2").size(), 1u);
    EXPECT_EQ(CallsOf(sim, "AssemblyPackageSender.Close").size(), 1u);

    // Lock request: 16 bytes of a fresh (version 4) GUID in network byte order, also the
    // conversation of Open and of the request itself.
    const Call& request = sends[0];
    EXPECT_EQ(request.entry.command, 10);
    ASSERT_EQ(request.data.size(), 16u);
    // In network order byte 6 is the high byte of the third field, and its upper four bits hold
    // the version: 0x4A >> 4 is 4. In the structure's memory order the same byte would be at index
    // 7.
    EXPECT_EQ(request.data[6] >> 4, 4) << "the version nibble leads the third field";
    EXPECT_EQ(Bytes(opens[0].entry.conversation), request.data);
    EXPECT_EQ(Bytes(request.entry.conversation), request.data);

    // The document under the granted identifier, as the structure holds it in host order.
    const Call& command = sends[1];
    EXPECT_EQ(command.entry.command, 8);
    // The identifier can be derived from the request because the controller grants here the one it
    // was asked for. The request used the raw network bytes as its conversation, whereas the
    // command and the release use them converted to host order.
    EXPECT_EQ(Bytes(command.entry.conversation), HostOrderOf(request.data));
    const std::string expected = Document(Property("IOScanMode", 3));
    EXPECT_EQ(std::string(command.data.begin(), command.data.end()), expected);
    // The checksum travels as decimal text and is recomputed here from the bytes received, so a
    // checksum taken over other bytes than those sent would not match.
    EXPECT_EQ(command.ChecksumText(), DecimalText(Crc(command.data)));

    const Call& release = sends[2];
    EXPECT_EQ(release.entry.command, 11);
    EXPECT_EQ(Bytes(release.entry.conversation), HostOrderOf(request.data));
    // A send has two outcomes: the result of the call itself and the status reported by the
    // target. Both have to be zero, because the target can refuse a command although the call
    // succeeded.
    for (const Call& call : sends) {
        EXPECT_EQ(call.entry.result, 0) << call.entry.command;
        EXPECT_EQ(call.entry.status, 0) << call.entry.command;
        EXPECT_EQ(call.Target(), Target);
    }
    const SimControllerState state = StateOf(sim, Target);
    EXPECT_EQ(state.scanMode, 3);
    EXPECT_EQ(state.locked, 0);
}

// The second call is the telling one: a library that searched again would find the empty directory
// and answer StatusFrameworkNotLoaded, as the tests on the order of checks show for that folder.
TEST_F(DeliveryExports, FrameworkIsLoadedOnceAndKeptUntilUnload) {
    ASSERT_EQ(setMode(Target.c_str(), 1), 0);
    // A loaded framework is not looked for again: a shared directory without it changes nothing.
    SetSharedDir(registry, SimClient::SharedFolder(L"shared-empty"));
    EXPECT_EQ(setMode(Target.c_str(), 2), 0);
    EXPECT_EQ(StateOf(sim, Target).scanMode, 2);
}

// ---- Injected failures ----------------------------------------------------------------------

enum class Delivery { Locked, Plain, Deployment };

struct Injection {
    Delivery delivery;
    const char* call;
    // Which call of that name fails, counted from 1. For the locked send, SetName 1 belongs to the
    // document's assembly and SetName 2 to the utility assembly.
    std::int32_t nth;
    bool status;  // injected as a reported status, else as the call's result
    std::int32_t value;
    std::int32_t expected;
    std::vector<std::int32_t> sends;  // commands still sent (sender deliveries)
    std::size_t deploys;              // Deploy calls made (the deployment)
    bool lockKept = false;            // the release failed, so the target still holds the lock
};

const char* Name(Delivery delivery) {
    switch (delivery) {
    case Delivery::Locked: return "locked send";
    case Delivery::Plain: return "plain send";
    case Delivery::Deployment: return "deployment";
    }
    return "";
}

TEST_F(DeliveryExports, InjectedFailuresGiveTheirStatusAndStopTheDelivery) {
    const std::vector<std::int32_t> none;
    // The commands in sending order are 10 for the lock request, 8 for the document and 11 for the
    // release. A failed lock request ends the delivery after 10, while a failed command is still
    // followed by the release, which is why those rows expect the whole list.
    const std::vector<std::int32_t> lockOnly = {10};
    const std::vector<std::int32_t> all = {10, 8, 11};
    // A status reported by the target reaches the caller unchanged. Failed results are mapped by
    // place: making or filling the document's assembly gives StatusAssemblyFailure, the utility
    // assembly's setters pass the framework's result through, a failed Send or a sender that
    // cannot be created gives StatusTargetFailure, and a failed Open keeps its own result. So
    // SetName 1 expects StatusAssemblyFailure and SetName 2 expects Failed.
    const Injection table[] = {
        // Locked send (SetIOScanMode): the document's assembly, then the utility assembly.
        {Delivery::Locked, "CreateAssemblyPackage", 1, false, Failed, StatusAssemblyFailure, none, 0},
        {Delivery::Locked, "IylAssembly.SetName", 1, false, Failed, StatusAssemblyFailure, none, 0},
        {Delivery::Locked, "IylAssembly.SetTypeId", 1, false, Failed, StatusAssemblyFailure, none, 0},
        {Delivery::Locked, "IylAssembly.SetData", 1, false, Failed, StatusAssemblyFailure, none, 0},
        {Delivery::Locked, "IylAssembly.SetChecksumText", 1, false, Failed, StatusAssemblyFailure, none, 0},
        {Delivery::Locked, "CreateAssemblyPackage", 2, false, Failed, StatusAssemblyFailure, none, 0},
        {Delivery::Locked, "IylAssembly.SetName", 2, false, Failed, Failed, none, 0},
        {Delivery::Locked, "IylAssembly.SetTypeId", 2, false, Failed, Failed, none, 0},
        {Delivery::Locked, "IylAssembly.SetData", 2, false, Failed, Failed, none, 0},
        {Delivery::Locked, "CreateAssemblyPackageSender2", 1, false, Failed, StatusTargetFailure, none, 0},
        {Delivery::Locked, "AssemblyPackageSender.Open", 1, false, Failed, Failed, none, 0},
        {Delivery::Locked, "AssemblyPackageSender.Send", 1, false, Failed, StatusTargetFailure, lockOnly, 0},
        {Delivery::Locked, "AssemblyPackageSender.Send", 1, true, Refused, Refused, lockOnly, 0},
        {Delivery::Locked, "AssemblyPackageSender.Send", 2, false, Failed, StatusTargetFailure, all, 0},
        {Delivery::Locked, "AssemblyPackageSender.Send", 2, true, Refused, Refused, all, 0},
        {Delivery::Locked, "AssemblyPackageSender.Send", 3, false, Failed, StatusTargetFailure, all, 0, true},
        {Delivery::Locked, "AssemblyPackageSender.Send", 3, true, Refused, Refused, all, 0, true},
        // Plain send of the caller's assembly.
        {Delivery::Plain, "CreateAssemblyPackageSender2", 1, false, Failed, StatusTargetFailure, none, 0},
        {Delivery::Plain, "AssemblyPackageSender.Open", 1, false, Failed, Failed, none, 0},
        {Delivery::Plain, "AssemblyPackageSender.Send", 1, false, Failed, StatusTargetFailure, {12}, 0},
        {Delivery::Plain, "AssemblyPackageSender.Send", 1, true, Refused, Refused, {12}, 0},
        // Deployment (SetIOScanPeriod without a transaction).
        {Delivery::Deployment, "CreateAssemblyPackage", 1, false, Failed, StatusAssemblyFailure, none, 0},
        {Delivery::Deployment, "IylAssembly.SetName", 1, false, Failed, StatusAssemblyFailure, none, 0},
        {Delivery::Deployment, "IylAssembly.SetTypeId", 1, false, Failed, StatusAssemblyFailure, none, 0},
        {Delivery::Deployment, "IylAssembly.SetData", 1, false, Failed, StatusAssemblyFailure, none, 0},
        {Delivery::Deployment, "IylAssembly.SetChecksumText", 1, false, Failed, StatusAssemblyFailure, none, 0},
        {Delivery::Deployment, "CreateAssemblyHostEndPoint", 1, false, Failed, StatusTargetFailure, none, 0},
        {Delivery::Deployment, "AssemblyHostEndPoint.Open", 1, false, Failed, Failed, none, 0},
        {Delivery::Deployment, "AssemblyHostEndPoint.FindDeployed", 1, false, Failed, Failed, none, 0},
        {Delivery::Deployment, "AssemblyHostEndPoint.Deploy", 1, false, Failed, Failed, none, 1},
        {Delivery::Deployment, "AssemblyHostEndPoint.Deploy", 1, true, Refused, Refused, none, 1},
        {Delivery::Deployment, "AssemblyHostEndPoint.BeginResults", 1, true, Refused, Refused, none, 1},
        {Delivery::Deployment, "AssemblyHostEndPoint.NextResult", 1, true, Refused, Refused, none, 1},
        {Delivery::Deployment, "AssemblyHostEndPoint.FinalStatus", 1, true, Refused, Refused, none, 1},
        // A name that cannot be read leaves the deployed text unsynchronised: the target refuses
        // the revision. Results that cannot be read do not fail a deployment it accepted.
        {Delivery::Deployment, "IylAssembly.GetName", 1, false, Failed, SimStatusStaleRevision, none, 1},
        {Delivery::Deployment, "AssemblyHostEndPoint.BeginResults", 1, false, Failed, StatusOk, none, 1},
    };
    for (const Injection& row : table) {
        // The rows share the assertions below, so the trace tells which one failed, for example
        // "locked send: IylAssembly.SetName #2 result".
        SCOPED_TRACE(std::string(Name(row.delivery)) + ": " + row.call + " #" + std::to_string(row.nth) +
                     (row.status ? " status" : " result"));
        // The rows with lockKept leave the controller locked. Without the reset the next locked
        // send would meet that lock and stop at its request.
        sim.Reset();
        // The deployment finds a configuration deployed before, so that its deployed text is
        // looked up.
        Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
        // The test's own assembly is made before the failure is injected, so making and filling it
        // cannot use up the injection. The reference count is taken after it and therefore
        // includes it.
        IylAssembly* own = row.delivery == Delivery::Plain ? OwnAssembly() : nullptr;
        const std::int32_t ownReferences = sim.ReferenceCount();
        if (row.status) {
            sim.InjectStatus(row.call, row.nth, row.value);
        } else {
            sim.InjectResult(row.call, row.nth, row.value);
        }
        std::int32_t result = 0;
        switch (row.delivery) {
        case Delivery::Locked: result = setMode(Target.c_str(), 2); break;
        case Delivery::Plain: result = send(Target.c_str(), own, 12); break;
        case Delivery::Deployment: result = setPeriod(0, Target.c_str(), 20); break;
        }
        EXPECT_EQ(result, row.expected);
        // A deployment goes through an end point and not a sender, so its progress is read from
        // the Deploy calls: 0 when a step before Deploy failed, 1 when Deploy was reached, even if
        // it was refused.
        if (row.delivery == Delivery::Deployment) {
            EXPECT_EQ(CallsOf(sim, "AssemblyHostEndPoint.Deploy").size(), row.deploys);
        } else {
            EXPECT_EQ(SentCommands(sim), row.sends);
        }
        EXPECT_EQ(sim.ReferenceCount(), ownReferences) << "the library keeps no reference";
        // Released after the comparison above; an earlier release would lower the count and hide a
        // reference kept by the library.
        if (own != nullptr) {
            own->Release();
            --referencesKept;
        }
        // After a failed command the lock is free again because the release was still sent. Only a
        // failed or refused release leaves it with the target.
        EXPECT_EQ(StateOf(sim, Target).locked, row.lockKept ? 1 : 0) << "a granted lock is always released";
    }
}

TEST_F(DeliveryExports, FailedSendCallsStillCloseTheSender) {
    // Call 2 is the command between lock request and release. The sender must be closed once
    // despite the failure. In the second half the sender is created but its Open fails, and then
    // no Close may follow.
    sim.InjectResult("AssemblyPackageSender.Send", 2, Failed);
    EXPECT_EQ(setMode(Target.c_str(), 2), StatusTargetFailure);
    EXPECT_EQ(CallsOf(sim, "AssemblyPackageSender.Close").size(), 1u);
    sim.Reset();
    sim.InjectResult("AssemblyPackageSender.Open", 1, Failed);
    EXPECT_EQ(setMode(Target.c_str(), 2), Failed);
    EXPECT_EQ(CallsOf(sim, "AssemblyPackageSender.Close").size(), 0u) << "a sender never opened is not closed";
}

TEST_F(DeliveryExports, MemoryExhaustionAnywhereGivesAStatusAndLeavesNothingBehind) {
    // Each allocation of the process in turn fails once, the library's and the stand-in's alike.
    // Whatever fails, the export answers a status, and no reference or block stays behind.
    struct Row {
        const char* name;
        // A plain function pointer: the lambdas below capture nothing and convert to it, so they
        // receive the fixture as their argument.
        std::int32_t (*call)(DeliveryExports&);
    };
    const Row rows[] = {
        {"SetIOScanMode", [](DeliveryExports& t) { return t.setMode(Target.c_str(), 6); }},
        {"SetIOScanPeriod", [](DeliveryExports& t) { return t.setPeriod(0, Target.c_str(), 70); }},
        {"GetIOScanProperties",
         [](DeliveryExports& t) {
             std::uint32_t a = 0, b = 0, c = 0, d = 0;
             return t.getProperties(0, Target.c_str(), &a, &b, &c, &d);
         }},
        {"ApplyTransaction",
         [](DeliveryExports& t) {
             // The first failing step sets the result and the later ones are skipped, but the
             // cancel runs in any case. Its status is dropped because a transaction ended by the
             // apply answers StatusInvalidRefnum, which is no failure here.
             std::uint32_t refnum = 0;
             std::int32_t result = t.start(Target.c_str(), &refnum);
             result = result == StatusOk ? t.setPeriod(refnum, Target.c_str(), 70) : result;
             result = result == StatusOk ? t.apply(refnum) : result;
             t.cancel(refnum);  // whatever the apply left open
             return result;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim.Reset();
        Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
        // The undisturbed run shows that the call succeeds on this configuration, so a failure
        // status during the sweep can be put down to the failed allocation.
        ASSERT_EQ(row.call(*this), StatusOk);
        bool assemblyFailure = false;
        SweepAllocations(Allocator::TaskMemory, FailOnce, [&](AllocationFailure& failure) {
            sim.Reset();
            Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
            // Taken after the preload, so blocks that exist before the call are part of the
            // baseline. Only the call runs inside During; the reset and the preload must not be
            // hit by the failing allocation.
            const std::uint32_t live = LiveBlocks();
            const std::int32_t result = failure.During([&] { return row.call(*this); });
            EXPECT_EQ(sim.ReferenceCount(), 0);
            EXPECT_EQ(LiveBlocks(), live) << "result " << result;
            // Sticky across the sweep. The status of a single step is not fixed, since it depends
            // on which allocation failed, but at least one of them has to end in an assembly
            // failure.
            assemblyFailure = assemblyFailure || result == StatusAssemblyFailure;
        });
        EXPECT_TRUE(assemblyFailure) << "an exhausted string or document operation is an assembly failure";
    }
}

// ---- Locked send ----------------------------------------------------------------------------

TEST_F(DeliveryExports, RefusedLockSendsNeitherCommandNorRelease) {
    // The simulation takes target names as std::uint16_t. The cast changes just the pointer's
    // type, as both kinds of unit are 16 bits wide.
    const auto* target = reinterpret_cast<const std::uint16_t*>(Target.c_str());
    sim.LockRefuse(target, Refused);
    EXPECT_EQ(updatePublished(Target.c_str()), Refused);
    // A lone 10 shows that neither the command nor a release was sent: without a granted lock
    // there is nothing to release.
    EXPECT_EQ(SentCommands(sim), std::vector<std::int32_t>{10});

    // Removes the refusal and empties the journal. Otherwise the second part would list {10, 10}
    // and could not be told apart from a repeated request.
    sim.Reset();
    const std::uint8_t other[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    sim.LockHold(target, other);
    EXPECT_EQ(updatePublished(Target.c_str()), SimStatusLocked);
    EXPECT_EQ(SentCommands(sim), std::vector<std::int32_t>{10});
    EXPECT_EQ(StateOf(sim, Target).publishedUpdates, 0u);
}

TEST_F(DeliveryExports, CommandAndReleaseGoUnderTheIdentifierTheTargetGranted) {
    const auto* target = reinterpret_cast<const std::uint16_t*>(Target.c_str());
    // Given in network order, as the lock reply carries it. The command and the release are
    // expected to converse under 76 54 32 10 BA 98 FE DC followed by the last eight bytes
    // unchanged.
    const std::vector<std::uint8_t> other = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                             0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    sim.LockGrantOther(target, other.data());
    ASSERT_EQ(updatePublished(Target.c_str()), 0);
    const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(Bytes(sends[1].entry.conversation), HostOrderOf(other));
    EXPECT_EQ(Bytes(sends[2].entry.conversation), HostOrderOf(other));
    EXPECT_EQ(StateOf(sim, Target).publishedUpdates, 1u);
    EXPECT_EQ(StateOf(sim, Target).locked, 0);
}

TEST_F(DeliveryExports, ShortLockReplyReplacesOnlyTheLeadingBytes) {
    // The identifier asked for is granted; its reply is cut short. The bytes the reply lacks
    // are those of the identifier asked for, so command and release find the lock.
    const auto* target = reinterpret_cast<const std::uint16_t*>(Target.c_str());
    // The sizes cut the reply at different places: no bytes at all, exactly the first field, the
    // middle of the third field (bytes 6 and 7), and inside the trailing eight bytes. Joining the
    // bytes before turning them to host order is what makes a cut through a field work.
    for (std::uint32_t size : {0u, 4u, 7u, 12u}) {
        SCOPED_TRACE(size);
        sim.Reset();
        sim.LockShortReply(target, size);
        EXPECT_EQ(updatePublished(Target.c_str()), 0);
        const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
        ASSERT_EQ(sends.size(), 3u);
        EXPECT_EQ(Bytes(sends[1].entry.conversation), HostOrderOf(sends[0].data));
        EXPECT_EQ(StateOf(sim, Target).locked, 0);
    }
    // With another identifier granted, a short reply mixes the two: the target refuses the
    // command and the release, and reports it.
    sim.Reset();
    const std::uint8_t other[16] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    sim.LockGrantOther(target, other);
    sim.LockShortReply(target, 4);
    // The status comes from the refused command. Three sends are still expected below, because the
    // release is attempted even after the target has refused the command.
    EXPECT_EQ(updatePublished(Target.c_str()), SimStatusNotLocked);
    const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
    ASSERT_EQ(sends.size(), 3u);
    // Four bytes come from the granted identifier and twelve from the requested one. In host order
    // the first field is therefore DD CC BB AA, and the rest belongs to the request.
    std::vector<std::uint8_t> mixed(other, other + 4);
    mixed.insert(mixed.end(), sends[0].data.begin() + 4, sends[0].data.end());
    EXPECT_EQ(Bytes(sends[1].entry.conversation), HostOrderOf(mixed));
}

TEST_F(DeliveryExports, CommandRejectedUnderTheLockStillReleasesIt) {
    IylAssembly* own = OwnAssembly();
    const std::int32_t before = sim.ReferenceCount();
    // Call 2 is again the command, this time the caller's 12 between the library's own 10 and 11.
    // The refusal must be the answer even though the release after it succeeds.
    sim.InjectStatus("AssemblyPackageSender.Send", 2, Refused);
    EXPECT_EQ(lockedSend(Target.c_str(), own, 12), Refused);
    EXPECT_EQ(SentCommands(sim), (std::vector<std::int32_t>{10, 12, 11}));
    EXPECT_EQ(StateOf(sim, Target).locked, 0);
    EXPECT_EQ(sim.ReferenceCount(), before);
    own->Release();
    --referencesKept;
}

TEST_F(DeliveryExports, UpdateAutoPublishedVariablesSendsAnAssemblyWithoutData) {
    ASSERT_EQ(updatePublished(Target.c_str()), 0);
    const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
    ASSERT_EQ(sends.size(), 3u);
    // This command acts without a document: the assembly has the same name as one carrying a
    // document, but its data size is 0. It still needs the lock, hence three sends.
    EXPECT_EQ(sends[1].entry.command, 7);
    EXPECT_EQ(sends[1].AssemblyName(), u"{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_Passthrough");
    EXPECT_EQ(sends[1].entry.dataSize, 0u);
    EXPECT_EQ(StateOf(sim, Target).publishedUpdates, 1u);
}

// ---- The caller's own assembly --------------------------------------------------------------

TEST_F(DeliveryExports, CallersAssemblyIsSentAsItIsWithoutGainingOrLosingAReference) {
    IylAssembly* own = OwnAssembly();
    // The extra reference makes a wrong count visible. After both sends the Release below must
    // return 1; a reference kept by the library would give a higher value and one dropped too
    // often a lower value.
    ASSERT_EQ(own->AddRef(), 2u);
    const std::int32_t before = sim.ReferenceCount();
    EXPECT_EQ(send(Target.c_str(), own, 12), 0);
    EXPECT_EQ(lockedSend(Target.c_str(), own, 12), 0);
    EXPECT_EQ(sim.ReferenceCount(), before);
    EXPECT_EQ(own->Release(), 1u);
    // The plain send contributes the first 12, without lock or release; the locked send adds 10,
    // 12 and 11.
    EXPECT_EQ(SentCommands(sim), (std::vector<std::int32_t>{12, 10, 12, 11}));
    const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
    const std::vector<std::uint8_t> null(16, 0);
    EXPECT_EQ(Bytes(sends[0].entry.conversation), null) << "a plain send converses under the null GUID";
    own->Release();
    --referencesKept;
}

TEST_F(DeliveryExports, NullAssemblyIsInvalidArgumentAndNothingIsSent) {
    EXPECT_EQ(send(Target.c_str(), nullptr, 12), StatusInvalidArgument);
    EXPECT_EQ(lockedSend(Target.c_str(), nullptr, 12), StatusInvalidArgument);
    // An empty journal shows that the assembly is checked before the framework is asked for a
    // sender or a utility assembly.
    EXPECT_EQ(sim.JournalCount(), 0);
}

// ---- Deployment and transactions ------------------------------------------------------------

TEST_F(DeliveryExports, PeriodSetThenReadBackFromTheSameController) {
    // A refnum of 0 means no transaction, so the period is deployed within this call and the read
    // below finds it on the controller.
    ASSERT_EQ(setPeriod(0, Target.c_str(), 25), 0);
    EXPECT_EQ(ConfigurationOf(sim, Target).find(Property("CPUBasePeriod", 25)) != std::string::npos, true);
    std::uint32_t base = 0, publishing = 0, priority = 0, powerup = 0;
    ASSERT_EQ(getProperties(0, Target.c_str(), &base, &publishing, &priority, &powerup), 0);
    EXPECT_EQ(base, 25u);
    const std::vector<Call> deploys = CallsOf(sim, "AssemblyHostEndPoint.Deploy");
    // One Deploy for the setting and none for the read, which leaves the configuration as it is.
    ASSERT_EQ(deploys.size(), 1u);
    EXPECT_EQ(deploys[0].entry.deployMode, 2);
    EXPECT_EQ(deploys[0].AssemblyName(), u"{D532FE0C-786E-4EFA-BE34-0CC1692B653A}");
    EXPECT_EQ(std::string(deploys[0].data.begin(), deploys[0].data.end()), Document(Property("CPUBasePeriod", 25)));
}

TEST_F(DeliveryExports, RedeployCarriesTheDeployedTextOver) {
    Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
    EXPECT_EQ(setPeriod(0, Target.c_str(), 30), 0);
    EXPECT_EQ(setPeriod(0, Target.c_str(), 31), 0);
    // Without the deployed text of the current revision, the target refuses the deployment; a
    // second look finds the revision the deployed-text step missed, and the period goes again
    // with it.
    sim.InjectResult("AssemblyHostEndPoint.FindDeployed", 1, 1);
    const std::size_t before = CallsOf(sim, "AssemblyHostEndPoint.Deploy").size();
    EXPECT_EQ(setPeriod(0, Target.c_str(), 32), 0);
    const std::vector<Call> deploys = CallsOf(sim, "AssemblyHostEndPoint.Deploy");
    ASSERT_EQ(deploys.size(), before + 2);
    EXPECT_EQ(deploys[before].entry.status, SimStatusStaleRevision);
    EXPECT_EQ(deploys[before + 1].entry.status, 0);
    std::uint32_t base = 0, publishing = 7, priority = 7, powerup = 7;
    ASSERT_EQ(getProperties(0, Target.c_str(), &base, &publishing, &priority, &powerup), 0);
    EXPECT_EQ(base, 32u);
    // A refusal while the revision stays is the target's answer.
    sim.InjectStatus("AssemblyHostEndPoint.Deploy", 1, SimStatusStaleRevision);
    EXPECT_EQ(setPeriod(0, Target.c_str(), 33), SimStatusStaleRevision);
    ASSERT_EQ(getProperties(0, Target.c_str(), &base, &publishing, &priority, &powerup), 0);
    EXPECT_EQ(base, 32u);
}

TEST_F(DeliveryExports, PropertiesOfAbsentSettingsKeepTheCallersValues) {
    Preload(sim, Target,
            Document(Property("IOScanPowerupMode", 2) + Property("CPUBasePeriod", 40) +
                     "\t<Property Name=\"IOScanPriority\">-3</Property>\n"));
    // The document lists its settings in another order than the parameters, so they have to be
    // matched by name. It has no NetVarPublishingPeriod, and the odd start value shows that this
    // output is left alone.
    std::uint32_t base = 1, publishing = 0xA5A5A5A5u, priority = 1, powerup = 1;
    ASSERT_EQ(getProperties(0, Target.c_str(), &base, &publishing, &priority, &powerup), 0);
    EXPECT_EQ(base, 40u);
    EXPECT_EQ(publishing, 0xA5A5A5A5u);
    // Negative settings come back in two's complement: -3 is 4294967296 - 3 = 4294967293, or
    // 0xFFFFFFFD. A caller gets the sign back by converting to a signed 32-bit integer.
    EXPECT_EQ(priority, 0xFFFFFFFDu);
    EXPECT_EQ(powerup, 2u);

    sim.Reset();
    Preload(sim, Target, Document(Property("NetVarPublishingPeriod", 9)));
    // The roles are swapped for the second document: the three outputs found before are now absent
    // and the absent one is present, so the four are each seen in both cases.
    base = priority = powerup = 0x5A5A5A5Au;
    ASSERT_EQ(getProperties(0, Target.c_str(), &base, &publishing, &priority, &powerup), 0);
    EXPECT_EQ(publishing, 9u);
    EXPECT_EQ(base, 0x5A5A5A5Au);
    EXPECT_EQ(priority, 0x5A5A5A5Au);
    EXPECT_EQ(powerup, 0x5A5A5A5Au);
}

TEST_F(DeliveryExports, FailedReadWritesNoOutput) {
    struct Row {
        const char* call;
        bool status;
        std::int32_t value;
        std::int32_t expected;
    };
    const Row rows[] = {
        {"CreateAssemblyHostEndPoint", false, Failed, StatusTargetFailure},
        {"AssemblyHostEndPoint.Open", false, Failed, Failed},
        {"AssemblyHostEndPoint.Fetch", false, Failed, StatusTargetFailure},
        {"AssemblyHostEndPoint.Fetch", true, Refused, Refused},
        {"IylAssembly.GetData", false, Failed, StatusTargetFailure},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        sim.Reset();
        // The configured values 40 and 9 differ from the start values 11 and 12 below, so an
        // output written before the failure would show.
        Preload(sim, Target, Document(Property("CPUBasePeriod", 40) + Property("NetVarPublishingPeriod", 9)));
        if (row.status) {
            sim.InjectStatus(row.call, 1, row.value);
        } else {
            sim.InjectResult(row.call, 1, row.value);
        }
        std::uint32_t outputs[4] = {11, 12, 13, 14};
        EXPECT_EQ(getProperties(0, Target.c_str(), &outputs[0], &outputs[1], &outputs[2], &outputs[3]), row.expected);
        EXPECT_EQ(outputs[0], 11u);
        EXPECT_EQ(outputs[1], 12u);
        EXPECT_EQ(outputs[2], 13u);
        EXPECT_EQ(outputs[3], 14u);
    }
    sim.Reset();
    // Nothing is preloaded after this reset, so the controller has no configuration. That is an
    // error of its own and not the same as a configuration lacking the settings, which answers 0.
    std::uint32_t outputs[4] = {11, 12, 13, 14};
    EXPECT_EQ(getProperties(0, Target.c_str(), &outputs[0], &outputs[1], &outputs[2], &outputs[3]), StatusNotOnTarget)
        << "nothing deployed yet";
    EXPECT_EQ(outputs[0], 11u);
}

TEST_F(DeliveryExports, NullOutputIsInvalidArgumentWithoutContactingTheTarget) {
    std::uint32_t a = 0, b = 0, c = 0, d = 0;
    // Each call leaves out one pointer. The four are required together, even if a caller wants a
    // single value, and they are checked before the target is contacted.
    EXPECT_EQ(getProperties(0, Target.c_str(), nullptr, &b, &c, &d), StatusInvalidArgument);
    EXPECT_EQ(getProperties(0, Target.c_str(), &a, nullptr, &c, &d), StatusInvalidArgument);
    EXPECT_EQ(getProperties(0, Target.c_str(), &a, &b, nullptr, &d), StatusInvalidArgument);
    EXPECT_EQ(getProperties(0, Target.c_str(), &a, &b, &c, nullptr), StatusInvalidArgument);
    EXPECT_EQ(sim.JournalCount(), 0);
}

// Adds the opening of a transaction. Changes made under its refnum are collected in the library,
// and the apply delivers them to the target named at the start.
class TransactionDelivery : public DeliveryExports {
protected:
    std::uint32_t Start(const Utf16& target = Target) {
        std::uint32_t refnum = 0;
        EXPECT_EQ(start(target.c_str(), &refnum), 0);
        return refnum;
    }
};

TEST_F(TransactionDelivery, EmptyTransactionOpensClosesCollectsAndEnds) {
    const std::uint32_t refnum = Start();
    ASSERT_EQ(apply(refnum), 0);
    std::vector<std::string> calls;
    // The whole sequence is compared, so an extra call or another order fails as well. With
    // nothing pending there is no Deploy and no NextResult, but the results are still begun and
    // the final status asked for before the Close.
    for (const Call& call : Journal(sim)) calls.push_back(call.Name());
    EXPECT_EQ(calls, (std::vector<std::string>{"CreateAssemblyHostEndPoint", "AssemblyHostEndPoint.Open",
                                               "AssemblyHostEndPoint.BeginResults", "AssemblyHostEndPoint.FinalStatus",
                                               "AssemblyHostEndPoint.Close"}));
    EXPECT_EQ(CallsOf(sim, "CreateAssemblyHostEndPoint")[0].Target(), Target);
    // A successful apply ends the transaction, so its refnum is refused by cancel and apply alike.
    EXPECT_EQ(cancel(refnum), StatusInvalidRefnum);
    EXPECT_EQ(apply(refnum), StatusInvalidRefnum);

    // A status the end point reports is the result.
    const std::uint32_t second = Start();
    sim.InjectStatus("AssemblyHostEndPoint.FinalStatus", 1, Refused);
    EXPECT_EQ(apply(second), Refused);
    EXPECT_EQ(cancel(second), StatusInvalidRefnum);
}

TEST_F(TransactionDelivery, TwoPeriodsInOneTransactionDeployOneAssemblyWithTheSecond) {
    const std::uint32_t refnum = Start();
    // The target given with a refnum is only checked for null.
    EXPECT_EQ(setPeriod(refnum, u"elsewhere", 50), 0);
    EXPECT_EQ(setPeriod(refnum, u"elsewhere", 60), 0);
    // The second period changes the pending assembly instead of adding another one, so just one
    // package is created and the value 60 replaces 50 in its document.
    EXPECT_EQ(CallsOf(sim, "CreateAssemblyPackage").size(), 1u);
    EXPECT_EQ(CallsOf(sim, "CreateAssemblyHostEndPoint").size(), 0u) << "nothing delivered before the apply";
    ASSERT_EQ(apply(refnum), 0);
    const std::vector<Call> deploys = CallsOf(sim, "AssemblyHostEndPoint.Deploy");
    ASSERT_EQ(deploys.size(), 1u);
    // The delivery goes to the target given at the start, not to the name passed with the periods.
    EXPECT_EQ(deploys[0].Target(), Target);
    EXPECT_EQ(std::string(deploys[0].data.begin(), deploys[0].data.end()), Document(Property("CPUBasePeriod", 60)));
    EXPECT_EQ(deploys[0].ChecksumText(), DecimalText(Crc(deploys[0].data)));
}

TEST_F(TransactionDelivery, NullTargetWithARefnumAddsNothing) {
    const std::uint32_t refnum = Start();
    EXPECT_EQ(setPeriod(refnum, nullptr, 50), StatusInvalidArgument);
    EXPECT_EQ(setPeriod(refnum + 1, u"plc", 50), StatusInvalidRefnum);
    // Both rejected calls left the transaction as it was: the apply succeeds and has nothing to
    // deploy.
    ASSERT_EQ(apply(refnum), 0);
    EXPECT_EQ(CallsOf(sim, "AssemblyHostEndPoint.Deploy").size(), 0u);
}

TEST_F(TransactionDelivery, ApplyWithoutEndPointLeavesTheTransactionOpen) {
    const std::uint32_t refnum = Start();
    ASSERT_EQ(setPeriod(refnum, Target.c_str(), 50), 0);
    sim.SetUnreachable(reinterpret_cast<const std::uint16_t*>(Target.c_str()), 1);
    // No end point could be made, so nothing was delivered and the transaction is kept with its
    // change. The caller may still cancel it, which answers 0 and releases the assembly.
    EXPECT_EQ(apply(refnum), StatusTargetFailure);
    EXPECT_EQ(sim.ReferenceCount(), 1) << "the pending assembly stays with the transaction";
    EXPECT_EQ(cancel(refnum), 0);
    EXPECT_EQ(sim.ReferenceCount(), 0);
}

TEST_F(TransactionDelivery, ApplyThatReachedOpenEndsTheTransactionWhateverHappens) {
    struct Row {
        const char* call;
        bool status;
        std::int32_t expected;
    };
    // From Open onwards the apply uses up the transaction, whether a call fails or the target
    // reports a status. This is the counterpart to the unreachable target above, where the
    // transaction survives.
    const Row rows[] = {
        {"AssemblyHostEndPoint.Open", false, Failed},       {"AssemblyHostEndPoint.FindDeployed", false, Failed},
        {"AssemblyHostEndPoint.Deploy", false, Failed},     {"AssemblyHostEndPoint.Deploy", true, Refused},
        {"AssemblyHostEndPoint.NextResult", true, Refused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        sim.Reset();
        Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
        const std::uint32_t refnum = Start();
        ASSERT_EQ(setPeriod(refnum, Target.c_str(), 50), 0);
        if (row.status) {
            sim.InjectStatus(row.call, 1, Refused);
        } else {
            sim.InjectResult(row.call, 1, Failed);
        }
        EXPECT_EQ(apply(refnum), row.expected);
        // One Close is expected in the Open row too: an end point is closed even when its Open
        // failed, unlike a sender.
        EXPECT_EQ(CallsOf(sim, "AssemblyHostEndPoint.Close").size(), 1u);
        EXPECT_EQ(sim.ReferenceCount(), 0);
        EXPECT_EQ(cancel(refnum), StatusInvalidRefnum);
    }
}

TEST_F(TransactionDelivery, ReadingWithARefnumKeepsThePendingChange) {
    Preload(sim, Target, Document(Property("CPUBasePeriod", 10) + Property("NetVarPublishingPeriod", 3)));
    const std::uint32_t refnum = Start();
    ASSERT_EQ(setPeriod(refnum, Target.c_str(), 40), 0);
    std::uint32_t base = 0, publishing = 0, priority = 0, powerup = 0;
    ASSERT_EQ(getProperties(refnum, Target.c_str(), &base, &publishing, &priority, &powerup), 0);
    // What the apply would deploy: the pending period over the target's configuration.
    EXPECT_EQ(base, 40u);
    EXPECT_EQ(publishing, 3u);
    ASSERT_EQ(apply(refnum), 0);
    const std::vector<Call> deploys = CallsOf(sim, "AssemblyHostEndPoint.Deploy");
    ASSERT_EQ(deploys.size(), 1u);
    EXPECT_EQ(std::string(deploys[0].data.begin(), deploys[0].data.end()), Document(Property("CPUBasePeriod", 40)));
}

// What becomes of transactions still open when the library is unloaded is checked in a process
// of its own (ProcessExitTest.cpp): they are dropped without a call into the framework, whose
// count of their references then never comes down in this process.

// ---- Order of checks -------------------------------------------------------------------------

struct NullTargetCall {
    const char* name;
    std::int32_t (*call)(const Exports&);
};

// At namespace scope because the lambdas in the table capture nothing and can reach just static
// objects. The values are not read; the addresses are needed so that the target is the null
// argument of the call.
std::uint32_t outputs[4];
const NullTargetCall NullTargetCalls[] = {
    {"SetIOScanMode", [](const Exports& x) { return x.setMode(nullptr, 1); }},
    {"SetIOScanPeriod", [](const Exports& x) { return x.setPeriod(0, nullptr, 1); }},
    {"SetIOScanPeriod in a transaction", [](const Exports& x) { return x.setPeriod(1, nullptr, 1); }},
    {"GetIOScanProperties",
     [](const Exports& x) { return x.getProperties(0, nullptr, &outputs[0], &outputs[1], &outputs[2], &outputs[3]); }},
    {"UpdateAutoPublishedVariables", [](const Exports& x) { return x.updatePublished(nullptr); }},
    {"SendPassthroughCommand", [](const Exports& x) { return x.send(nullptr, nullptr, 1); }},
    {"SendPassthroughCommandWhileLocked", [](const Exports& x) { return x.lockedSend(nullptr, nullptr, 1); }},
};

TEST(OrderOfChecks, NullTargetIsAnsweredOnlyOnceTheFrameworkLoads) {
    struct Folder {
        const wchar_t* name;
        std::int32_t expected;
    };
    // Loading comes before the argument check: a folder without a usable framework gives its load
    // status even for a null target. Once a framework loads, the null target is found before the
    // refnum is looked at, since the calls with refnum 1 run before any transaction is started.
    const Folder folders[] = {
        {L"shared-empty", StatusFrameworkNotLoaded},
        {L"shared-noendpoint", StatusFrameworkIncomplete},
        {L"shared-ansi", StatusInvalidArgument},
        {L"shared", StatusInvalidArgument},
    };
    for (const Folder& folder : folders) {
        SCOPED_TRACE(std::string(folder.name, folder.name + std::wcslen(folder.name)));
        // The order matters: the registry must point to the folder before the library first looks
        // for the framework. Each folder gets a newly loaded library, because a framework once
        // loaded is kept.
        RegistrySandbox registry;
        SetSharedDir(registry, SimClient::SharedFolder(folder.name));
        LoadedLibrary library;
        const Exports exports(library);
        for (const NullTargetCall& call : NullTargetCalls) {
            EXPECT_EQ(call.call(exports), folder.expected) << call.name;
        }
        std::uint32_t refnum = 0;
        EXPECT_EQ(exports.start(nullptr, &refnum), 0) << "never loads the framework";
        // An empty target names no controller: its end point cannot be created.
        const std::int32_t applied = exports.apply(refnum);
        // The apply is the first step here that needs the framework. With a usable one it fails on
        // the end point with StatusTargetFailure, otherwise with the folder's load status; in both
        // cases the transaction stays open for the cancel.
        EXPECT_EQ(applied, folder.expected == StatusInvalidArgument ? StatusTargetFailure : folder.expected);
        EXPECT_EQ(exports.cancel(refnum), 0) << "the transaction stayed open";
    }
}

TEST(OrderOfChecks, FailedLoadIsTriedAgainByTheNextCall) {
    RegistrySandbox registry;
    SetSharedDir(registry, SimClient::SharedFolder(L"shared-empty"));
    LoadedLibrary library;
    // Copies the function pointer out of the temporary Exports. It stays valid as long as the
    // library is loaded, which is until the end of the test.
    const auto updatePublished = Exports(library).updatePublished;
    EXPECT_EQ(updatePublished(Target.c_str()), StatusFrameworkNotLoaded);
    SetSharedDir(registry, SimClient::SharedFolder(L"shared-noendpoint"));
    EXPECT_EQ(updatePublished(Target.c_str()), StatusFrameworkIncomplete);
    SetSharedDir(registry, SimClient::SharedFolder(L"shared"));
    const SimClient& sim = SimClient::Main();
    // Clears what earlier tests left in the simulation, so the single published update counted
    // below comes from this call.
    sim.Reset();
    EXPECT_EQ(updatePublished(Target.c_str()), 0);
    EXPECT_EQ(StateOf(sim, Target).publishedUpdates, 1u);
}

TEST(FrameworkVariants, WithoutSender2TheAnsiSenderReceivesTheTargetInAnsiText) {
    RegistrySandbox registry;
    SetSharedDir(registry, SimClient::SharedFolder(L"shared-ansi"));
    SimClient ansi(SimClient::ModulePath(L"shared-ansi"));
    ASSERT_NE(ansi.Module(), nullptr);
    // Precondition of the test: were the newer function present in this variant, the fallback to
    // the ANSI sender would not be exercised.
    ASSERT_EQ(ansi.CreateAssemblyPackageSender2, nullptr);
    ansi.Reset();
    // The last character lies outside ASCII, so it has to survive the conversion to ANSI text and
    // back for the recorded target to compare equal.
    const Utf16 target = u"plc-\u00E9";
    {
        LoadedLibrary library;
        EXPECT_EQ(Exports(library).setMode(target.c_str(), 4), 0);
    }
    const std::vector<Call> created = CallsOf(ansi, "CreateAssemblyPackageSender");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].Target(), target);
    EXPECT_EQ(StateOf(ansi, target).scanMode, 4);
    EXPECT_EQ(ansi.ReferenceCount(), 0);
}

// A copy of the stand-in in a shared directory of a test's own, which the test itself never
// loads: the library is then the module's only user.
class CopiedFramework : public ::testing::Test {
protected:
    void Install(const std::wstring& folderName) {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
        // Process numbers come back under Wine; the clock keeps the folder of each run apart.
        shared = std::wstring(temp) + folderName + std::to_wstring(GetCurrentProcessId()) + L"_" +
                 std::to_wstring(GetTickCount64());
        ASSERT_TRUE(CreateDirectoryW(shared.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW((shared + L"\\DeploymentFramework").c_str(), nullptr));
        module = shared + L"\\DeploymentFramework\\tqdp_host_end.dll";
        ASSERT_TRUE(CopyFileW(SimClient::ModulePath(L"shared").c_str(), module.c_str(), TRUE));
        SetSharedDir(registry, shared);
    }
    ~CopiedFramework() override {
        // The library leaves the framework module loaded when it is unloaded; the test gives
        // that reference back, so that the copy can be deleted.
        if (HMODULE left = GetModuleHandleW(module.c_str())) FreeLibrary(left);
        DeleteFileW(module.c_str());
        RemoveDirectoryW((shared + L"\\DeploymentFramework").c_str());
        RemoveDirectoryW(shared.c_str());
    }

    RegistrySandbox registry;
    std::wstring shared;
    std::wstring module;
};

TEST_F(CopiedFramework, SharedDirectoryOutsideTheAnsiCodePageIsFound) {
    const std::wstring name = L"qv\u5171\u4EAB";
    BOOL lost = FALSE;
    char ansi[16];
    // Sets lost when a character has no place in the ANSI code page and is replaced by the default
    // one. Code page 1252 has neither of the two ideographs, so the test runs there; code page 936
    // has both, and the test is skipped.
    WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, ansi, sizeof(ansi), nullptr, &lost);
    if (!lost) {
        GTEST_SKIP() << "the ANSI code page holds the folder's name";
    }
    Install(name);
    LoadedLibrary library;
    EXPECT_EQ(Exports(library).setMode(Target.c_str(), 5), 0);
    // Asking by full path makes sure that this copy was loaded and not another module with the
    // same file name. The library has to be still loaded at this point.
    EXPECT_NE(GetModuleHandleW(module.c_str()), nullptr);
}

// Unloading the library runs under the loader lock, where no module may be released: the
// framework module stays loaded.
TEST_F(CopiedFramework, UnloadLeavesTheFrameworkModuleLoaded) {
    Install(L"qvunload");
    {
        LoadedLibrary library;
        const Exports exports(library);
        std::uint32_t refnum = 0;
        ASSERT_EQ(exports.start(Target.c_str(), &refnum), 0);
        ASSERT_EQ(exports.setPeriod(refnum, Target.c_str(), 50), 0);
        ASSERT_NE(GetModuleHandleW(module.c_str()), nullptr);
    }
    EXPECT_NE(GetModuleHandleW(module.c_str()), nullptr) << "the framework module is left loaded";
}

}  // namespace
