// Failure sweeps over every export: each representative call (at once and inside a transaction,
// on a controller with and without a configuration) is run again with one failure placed in
// turn at every task-memory allocation, every C++ heap allocation of the library and every
// call of the framework it makes (a negative result, then a failure status). Whatever fails,
// the call returns, answers 0 only when everything it did took effect, leaves no block or
// reference behind, and leaves the controller unchanged or fully changed, and the transaction
// and the registry of refnums as they were.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationSweep.h"
#include "HeapHook.h"
#include "OperationFixture.h"
#include "TaskMemorySpy.h"
#include "api/Status.h"

namespace {

using namespace qv::test;
using namespace tq::quorvel;

const Utf16 Target = u"10.0.0.5";
const Utf16 Variable = u"\\\\10.0.0.5\\AI0";
constexpr std::int32_t Refused = static_cast<std::int32_t>(0x80DE0F01u);
constexpr std::int32_t Failed = static_cast<std::int32_t>(0x80070005u);
const ConfFault Seven = {7, 2, 3, 1000, -1};
const ConfFault Nine = {9, 1, 1, 50, 0};
// Highest refnum probed for open transactions (a case opens at most two).
constexpr std::uint32_t ProbedRefnums = 4;

// The outcome of an undisturbed call, in the tables of statuses by place.
constexpr std::int32_t Done = 1;

// The statuses a failing framework call gives, by call: a negative result (Failed) or a status
// output (Refused; calls without a status output return it as their result).
std::map<std::string, std::set<std::int32_t>> ExpectedStatuses(bool asResult) {
    const std::int32_t given = asResult ? Failed : Refused;
    return {
        // The deployment's results that cannot be read do not fail a deployment it accepted;
        // a status they carry is the deployment's outcome.
        {"AssemblyHostEndPoint.BeginResults", {asResult ? Done : Refused}},
        {"AssemblyHostEndPoint.NextResult", {asResult ? Done : Refused}},
        {"AssemblyHostEndPoint.FinalStatus", {asResult ? Done : Refused}},
        {"AssemblyHostEndPoint.Close", {Done}},
        {"AssemblyPackageSender.Close", {Done}},
        // The first of the two deploys to a target without configuration may be refused
        // without loss: the second carries the whole configuration.
        {"AssemblyHostEndPoint.Deploy", {given, Done}},
        {"AssemblyHostEndPoint.FindDeployed", {given}},
        {"AssemblyHostEndPoint.Open", {given}},
        {"AssemblyPackageSender.Open", {given}},
        // Fetching: returned unchanged, but the configurable-fault operations' read-back is a
        // target failure.
        {"AssemblyHostEndPoint.Fetch", {given, StatusTargetFailure}},
        {"AssemblyPackageSender.Send", {asResult ? StatusTargetFailure : Refused}},
        {"CreateAssemblyHostEndPoint", {StatusTargetFailure}},
        {"CreateAssemblyPackageSender2", {StatusTargetFailure}},
        {"CreateAssemblyPackage", {StatusAssemblyFailure}},
        // Reading a fetched assembly is the read-back's target failure; a pending one's is an
        // assembly failure. Data that cannot be compared with the deployed assembly's counts as
        // another deploy's: the edit is made again on the target's newest configuration.
        {"IylAssembly.GetData", {StatusTargetFailure, StatusAssemblyFailure, Done}},
        // The deployed text that cannot be carried over: the target refuses the revision. A
        // read whose revision cannot be read counts as made on another one: the edit is made
        // again on the target's newest configuration.
        {"IylAssembly.GetDeployedText", {SimStatusStaleRevision, Done}},
        {"IylAssembly.SetDeployedText", {SimStatusStaleRevision}},
        {"IylAssembly.GetName", {SimStatusStaleRevision, StatusAssemblyFailure, Done}},
        {"IylAssembly.SetChecksumText", {StatusAssemblyFailure}},
        // Setting up the utility assembly of the locked send returns the result unchanged.
        {"IylAssembly.SetData", {given, StatusAssemblyFailure}},
        {"IylAssembly.SetName", {given, StatusAssemblyFailure}},
        {"IylAssembly.SetTypeId", {given, StatusAssemblyFailure}},
    };
}

class FailureSweep : public OperationFixture {
protected:
    FailureSweep() { routed_ = RouteModuleHeap(library->Module()); }

    // The library loaded afresh: its exports looked up again and its heap routed.
    void LoadAfresh() {
        ReloadLibrary();
        routed_ = RouteModuleHeap(library->Module());
    }

public:
    // Per attempt: the transaction opened before the call (0 for none), the host's own
    // assembly of the send cases, and the outputs of the reading calls.
    std::uint32_t refnum = 0;
    std::uint32_t started = 0;
    IylAssembly* own = nullptr;
    std::uint32_t outputs[4] = {};
    std::uint32_t faultRoom[1 + 3 * 5] = {};
    _ConfFaultArray* faultBlock = nullptr;

protected:
    std::uint32_t routed_ = 0;
};

// One representative call of an export.
struct Case {
    const char* name;
    bool inTransaction;                          // a transaction is open (refnum) when the call runs
    bool endsTransaction;                        // the call may end it (apply, cancel)
    std::function<void(FailureSweep&)> prepare;  // earlier changes of the transaction
    std::function<std::int32_t(FailureSweep&)> call;
    bool local = false;  // the target is this machine and the local engine runs and accepts
};

std::vector<Case> Cases() {
    const auto none = [](FailureSweep&) {};
    const auto period = [](FailureSweep& t) { ASSERT_EQ(t.setPeriod(t.refnum, Target.c_str(), 70), 0); };
    const auto mixed = [](FailureSweep& t) {
        ASSERT_EQ(t.setPeriod(t.refnum, Target.c_str(), 70), 0);
        ASSERT_EQ(t.addFault(t.refnum, Target.c_str(), &Nine), 0);
    };
    const auto forcedOnce = [](FailureSweep& t) { ASSERT_EQ(t.forceVariable(t.refnum, u"AI1", true, "ab", 2), 0); };
    const auto forced = [](FailureSweep& t) {
        ASSERT_EQ(t.forceVariable(t.refnum, u"AI1", true, "ab", 2), 0);
        ASSERT_EQ(t.enableForcing(t.refnum, Target.c_str(), 1), 0);
    };
    return {
        {"StartTransaction", false, false, none, [](FailureSweep& t) { return t.start(Target.c_str(), &t.started); }},
        {"StartTransaction beside another", true, false, period,
         [](FailureSweep& t) { return t.start(Target.c_str(), &t.started); }},
        {"CancelTransaction", true, true, mixed, [](FailureSweep& t) { return t.cancel(t.refnum); }},
        {"ApplyTransaction configuration", true, true, mixed, [](FailureSweep& t) { return t.apply(t.refnum); }},
        {"ApplyTransaction forcing", true, true, forcedOnce, [](FailureSweep& t) { return t.apply(t.refnum); }},
        {"SetIOScanMode", false, false, none, [](FailureSweep& t) { return t.setMode(Target.c_str(), 3); }},
        {"SetIOScanPeriod", false, false, none, [](FailureSweep& t) { return t.setPeriod(0, Target.c_str(), 20); }},
        {"SetIOScanPeriod in transaction", true, false, none,
         [](FailureSweep& t) { return t.setPeriod(t.refnum, Target.c_str(), 20); }},
        {"SetIOScanPeriod after a change", true, false, mixed,
         [](FailureSweep& t) { return t.setPeriod(t.refnum, Target.c_str(), 20); }},
        {"GetIOScanProperties", false, false, none,
         [](FailureSweep& t) {
             return t.getProperties(0, Target.c_str(), &t.outputs[0], &t.outputs[1], &t.outputs[2], &t.outputs[3]);
         }},
        {"GetIOScanProperties in transaction", true, false, period,
         [](FailureSweep& t) {
             return t.getProperties(t.refnum, Target.c_str(), &t.outputs[0], &t.outputs[1], &t.outputs[2],
                                    &t.outputs[3]);
         }},
        {"EnableForcing", false, false, none, [](FailureSweep& t) { return t.enableForcing(0, Target.c_str(), 1); }},
        {"EnableForcing in transaction", true, false, forced,
         [](FailureSweep& t) { return t.enableForcing(t.refnum, Target.c_str(), 2); }},
        {"ForceVariable", false, false, none,
         [](FailureSweep& t) { return t.forceVariable(0, Variable.c_str(), true, "abc", 3); }},
        {"ForceVariable in transaction", true, false, forced,
         [](FailureSweep& t) { return t.forceVariable(t.refnum, u"AI2", true, "abc", 3); }},
        {"ClearAllForces", false, false, none, [](FailureSweep& t) { return t.clearAllForces(Target.c_str()); }},
        {"ClearAllFaults", false, false, none, [](FailureSweep& t) { return t.clearAllFaults(Target.c_str()); }},
        {"ClearFault", false, false, none, [](FailureSweep& t) { return t.clearFault(Target.c_str(), 4); }},
        {"AddOneConfigurableFault", false, false, none,
         [](FailureSweep& t) { return t.addFault(0, Target.c_str(), &Seven); }},
        {"AddOneConfigurableFault in transaction", true, false, none,
         [](FailureSweep& t) { return t.addFault(t.refnum, Target.c_str(), &Seven); }},
        {"AddOneConfigurableFault after a change", true, false, mixed,
         [](FailureSweep& t) { return t.addFault(t.refnum, Target.c_str(), &Seven); }},
        {"ClearOneConfigurableFault", false, false, none,
         [](FailureSweep& t) { return t.clearConfigured(0, Target.c_str(), 9); }},
        {"ClearOneConfigurableFault in transaction", true, false, mixed,
         [](FailureSweep& t) { return t.clearConfigured(t.refnum, Target.c_str(), 9); }},
        {"GetConfiguredFaultCount", false, false, none,
         [](FailureSweep& t) { return t.faultCount(0, Target.c_str(), &t.outputs[0]); }},
        {"GetConfiguredFaultCount in transaction", true, false, mixed,
         [](FailureSweep& t) { return t.faultCount(t.refnum, Target.c_str(), &t.outputs[0]); }},
        {"GetAllConfiguredFaults", false, false, none,
         [](FailureSweep& t) { return t.allFaults(0, Target.c_str(), &t.faultBlock); }},
        {"GetAllConfiguredFaults in transaction", true, false, mixed,
         [](FailureSweep& t) { return t.allFaults(t.refnum, Target.c_str(), &t.faultBlock); }},
        {"UpdateAutoPublishedVariables", false, false, none,
         [](FailureSweep& t) { return t.updatePublished(Target.c_str()); }},
        {"SendPassthroughCommand", false, false, none,
         [](FailureSweep& t) { return t.send(Target.c_str(), t.own, 12); }},
        {"SendPassthroughCommandWhileLocked", false, false, none,
         [](FailureSweep& t) { return t.lockedSend(Target.c_str(), t.own, 12); }},
        {"EnableForcing local", false, false, none, [](FailureSweep& t) { return t.enableForcing(0, u"localhost", 1); },
         true},
        {"ForceVariable local", false, false, none,
         [](FailureSweep& t) { return t.forceVariable(0, u"AI0", true, "abc", 3); }, true},
        {"ClearAllForces local", false, false, none, [](FailureSweep& t) { return t.clearAllForces(u"localhost"); },
         true},
        {"ClearAllFaults local", false, false, none, [](FailureSweep& t) { return t.clearAllFaults(u"localhost"); },
         true},
        {"ClearFault local", false, false, none, [](FailureSweep& t) { return t.clearFault(u"localhost", 4); }, true},
    };
}

// What an attempt left: the call's status and outputs, the controller after it, the registry's
// open refnums and the controller after the transaction (if still open) was applied.
struct Outcome {
    std::int32_t status = 0;
    std::string outputs;
    std::string controller;
    std::string openRefnums;
    std::string applied;
};

std::string ControllerText(const SimClient& sim, std::uint32_t engineCalls) {
    SimControllerState state{};
    sim.GetControllerState(reinterpret_cast<const std::uint16_t*>(Target.c_str()), &state);
    std::ostringstream text;
    text << "mode " << state.scanMode << " forcing " << state.forcingEnabled << " forced " << state.forcedCount
         << " faults " << state.faultCount << " published " << state.publishedUpdates << " locked " << state.locked
         << " configured " << state.configured << "\n";
    for (std::uint32_t i = 0; i < state.faultCount && i < SimMaxFaults; ++i) text << state.faults[i] << " ";
    for (std::uint32_t i = 0; i < state.forcedCount; ++i) {
        SimForcedVariable variable{};
        sim.ForcedVariableAt(reinterpret_cast<const std::uint16_t*>(Target.c_str()), i, &variable);
        text << "\n";
        for (const std::uint16_t* unit = variable.name; *unit != 0; ++unit) text << *unit << ",";
        text << " " << variable.enabled << " " << variable.valueSize;
    }
    return text.str() + "\nengine calls " + std::to_string(engineCalls) + "\n" + ConfigurationOf(sim, Target);
}

std::string OutputsText(const FailureSweep& t) {
    std::ostringstream text;
    for (std::uint32_t v : t.outputs) text << v << " ";
    for (std::uint32_t v : t.faultRoom) text << v << " ";
    text << (t.started != 0 ? "started" : "");
    return text.str();
}

// How one attempt is disturbed.
struct Disturbance {
    enum Kind { None, TaskMemory, Heap, Result, Status } kind = None;
    AllocationFailure* allocation = nullptr;  // the allocation to fail (TaskMemory, Heap)
    std::string call;                         // framework call to fail (Result, Status)
    std::int32_t nth = 0;                     // its occurrence, from 1
    // Filled in by the attempt.
    bool reached = false;
    bool frameworkOutOfMemory = false;  // the failed allocation was the framework's own
    bool releaseFailed = false;         // the failed call was a lock release
    std::vector<std::string> calls;     // framework calls the attempt's call made
};

Allocator AllocatorOf(Disturbance::Kind kind) {
    return kind == Disturbance::Heap ? Allocator::Heap : Allocator::TaskMemory;
}

// The blocks live at one moment: task memory, and the heap of the routed library.
struct LiveAllocations {
    std::uint32_t task = LiveBlocks();
    std::int32_t heap = RoutedLiveHeapBlocks();

    void ExpectNoneLeft() const {
        EXPECT_EQ(LiveBlocks(), task) << "task-memory blocks left behind";
        // Not more: a block the library allocated before its heap was routed may be freed.
        EXPECT_LE(RoutedLiveHeapBlocks(), heap) << "heap blocks left behind";
    }
};

class Sweep : public FailureSweep {
protected:
    // One attempt on a fresh controller: prepares, disturbs the call, then checks that nothing
    // is left behind and reports what the call left.
    Outcome Attempt(const Case& c, bool configured, Disturbance& d) {
        sim.Reset();
        ResetEngine();
        if (c.local) {
            RunEngine(engine_standin::Behaviour::Accept);
        }
        if (configured) {
            Preload(sim, Target,
                    Document(Property("CPUBasePeriod", 5) +
                             "<FaultConfigurations><Fault><Property Name=\"Code\">9</Property><Property "
                             "Name=\"Level\">1</Property><Property Name=\"FailureThreshold\">1</Property><Property "
                             "Name=\"SampleTime\">50</Property><Property "
                             "Name=\"AfterLevel\">0</Property></Fault></FaultConfigurations>"));
        }
        const LiveAllocations live;
        const std::int32_t references = sim.ReferenceCount();
        refnum = 0;
        started = 0;
        for (std::uint32_t& v : outputs) v = 0xEEEEEEEEu;
        for (std::uint32_t& v : faultRoom) v = 0xEEEEEEEEu;
        faultRoom[0] = 3;
        faultBlock = reinterpret_cast<_ConfFaultArray*>(faultRoom);
        if (c.inTransaction) {
            EXPECT_EQ(start(Target.c_str(), &refnum), 0);
            c.prepare(*this);
        }
        if (std::string(c.name).rfind("SendPassthrough", 0) == 0) {  // the host's own assembly
            EXPECT_EQ(sim.CreateAssemblyPackage(&own), 0);
            const std::string text = Document(Property("FaultToClear", 4));
            EXPECT_EQ(own->SetData(text.data(), static_cast<std::uint32_t>(text.size())), 0);
        }
        const std::int32_t journalStart = sim.JournalCount();
        Outcome outcome;
        if (d.kind == Disturbance::Result) {
            sim.InjectResult(d.call.c_str(), d.nth, Failed);
        } else if (d.kind == Disturbance::Status) {
            sim.InjectStatus(d.call.c_str(), d.nth, Refused);
        }
        const auto call = [&] { return c.call(*this); };
        outcome.status = d.allocation != nullptr ? d.allocation->During(call) : call();
        d.reached = d.allocation != nullptr && d.allocation->Reached();
        const std::vector<Call> journal = Journal(sim);
        d.calls.clear();
        std::map<std::string, std::int32_t> seen;
        for (std::size_t i = static_cast<std::size_t>(journalStart); i < journal.size(); ++i) {
            const std::string name = journal[i].entry.call;
            ++seen[name];
            d.frameworkOutOfMemory = d.frameworkOutOfMemory || journal[i].entry.result == E_OUTOFMEMORY;
            d.calls.push_back(name);
            if ((d.kind == Disturbance::Result || d.kind == Disturbance::Status) && name == d.call &&
                seen[name] == d.nth) {
                d.reached = true;
                d.releaseFailed = journal[i].entry.command == 11 && name == "AssemblyPackageSender.Send";
            }
        }
        outcome.outputs = OutputsText(*this);
        outcome.controller = ControllerText(sim, EngineCalls());
        // The registry: which refnums are open. The transaction of the case is applied (and so
        // shows what it holds); any other open one is cancelled.
        for (std::uint32_t r = 1; r <= ProbedRefnums; ++r) {
            if (r == refnum) {
                const std::int32_t applied = apply(r);
                outcome.openRefnums += applied == StatusInvalidRefnum ? "" : " " + std::to_string(r);
                outcome.applied = applied == StatusInvalidRefnum
                                      ? ""
                                      : std::to_string(applied) + " " + ControllerText(sim, EngineCalls());
                cancel(r);
            } else if (cancel(r) == StatusOk) {
                outcome.openRefnums += " " + std::to_string(r);
            }
        }
        if (own != nullptr) {
            own->Release();
            own = nullptr;
        }
        if (!warmingUp_) {
            live.ExpectNoneLeft();
        }
        EXPECT_EQ(sim.ReferenceCount(), references) << "references left behind";
        EXPECT_EQ(YlceStandInLiveReferences() + YlicvStandInLiveReferences(), 0) << "engine references left held";
        return outcome;
    }

    // Checks a disturbed outcome against the undisturbed ones.
    void Check(const Case& c, const Outcome& untouched, const Outcome& done, Outcome got, const Disturbance& d) {
        // A lock request that the controller granted but whose reply the framework could not
        // allocate fails with a negative result, and the library then sends no release; a
        // release that fails leaves the lock too. The controller keeps it until it lets it go.
        // Only the framework's own failure does that; the library's never may.
        const std::string held = " locked 1 ";
        if ((d.frameworkOutOfMemory || d.releaseFailed) && got.status < 0 &&
            got.controller.find(held) != std::string::npos) {
            got.controller.replace(got.controller.find(held), held.size(), " locked 0 ");
        }
        if (got.status == done.status) {
            EXPECT_EQ(got.outputs, done.outputs) << "success while an output was lost";
            EXPECT_EQ(got.controller, done.controller) << "success while a change was lost";
            EXPECT_EQ(got.openRefnums, done.openRefnums);
            EXPECT_EQ(got.applied, done.applied) << "success while the transaction lost a change";
            return;
        }
        EXPECT_GT(0, got.status) << "a failure is a negative status";
        EXPECT_TRUE(got.controller == untouched.controller || got.controller == done.controller)
            << "controller half-changed:\n"
            << got.controller;
        if (c.endsTransaction) {
            EXPECT_TRUE(got.applied == untouched.applied || got.openRefnums.empty()) << got.applied;
        } else {
            EXPECT_EQ(got.openRefnums, untouched.openRefnums) << "registry changed by a failed call";
            EXPECT_EQ(got.applied, untouched.applied) << "transaction changed by a failed call";
        }
    }

    // What a call of a freshly loaded library left: its status, and the controller before and
    // after it.
    struct ColdOutcome {
        std::int32_t status = 0;
        std::string untouched;
        std::string controller;
    };

    // The library loaded afresh, the call made (with `failure` in place unless null) and the
    // library unloaded again: nothing may be left behind.
    ColdOutcome ColdAttempt(const Case& c, AllocationFailure* failure) {
        library.reset();
        sim.Reset();
        ResetEngine();
        if (c.local) {
            RunEngine(engine_standin::Behaviour::Accept);
        }
        const LiveAllocations live;
        LoadAfresh();
        started = 0;
        ColdOutcome outcome;
        outcome.untouched = ControllerText(sim, EngineCalls());
        const auto call = [&] { return c.call(*this); };
        outcome.status = failure != nullptr ? failure->During(call) : call();
        outcome.controller = ControllerText(sim, EngineCalls());
        // As in Check: a lock that the framework granted without the memory to say so.
        const std::string held = " locked 1 ";
        for (const Call& entry : Journal(sim)) {
            if (entry.entry.result == E_OUTOFMEMORY && outcome.status < 0 &&
                outcome.controller.find(held) != std::string::npos) {
                outcome.controller.replace(outcome.controller.find(held), held.size(), " locked 0 ");
            }
        }
        if (started != 0) {
            EXPECT_EQ(cancel(started), 0);
        }
        library.reset();
        live.ExpectNoneLeft();
        EXPECT_EQ(sim.ReferenceCount(), 0) << "references left behind";
        return outcome;
    }

    bool warmingUp_ = false;
    std::map<std::string, std::set<std::int32_t>> statuses_;

    struct Tally {
        std::uint32_t points = 0;
        std::uint32_t failures = 0;
        std::string places;  // the failing ones
    };

    // Sweeps one kind of disturbance over every case and both controllers.
    void Run(Disturbance::Kind kind) {
        // The library keeps what it builds once for the process (the loaded framework, the
        // adapter cache, the registry's arrays): every case runs once before blocks are counted.
        warmingUp_ = true;
        for (const Case& c : Cases()) {
            Disturbance plain;
            Attempt(c, true, plain);
        }
        warmingUp_ = false;
        std::map<std::string, Tally> table;
        for (const Case& c : Cases()) {
            for (bool configured : {false, true}) {
                const std::string label = std::string(c.name) + (configured ? " / configured" : " / empty");
                SCOPED_TRACE(label);
                Disturbance plain;
                Outcome done = Attempt(c, configured, plain);
                // Reading a controller that holds no configuration yet is the one undisturbed failure.
                if (done.status != StatusNotOnTarget || configured) {
                    ASSERT_EQ(done.status, StatusOk);
                }
                // The same preparation without the call.
                Case skipped = c;
                skipped.call = [](FailureSweep&) { return StatusOk; };
                Disturbance quiet;
                const Outcome untouched = Attempt(skipped, configured, quiet);
                Tally& tally = table[label];
                const auto checked = [&](Disturbance& d, const std::string& place) {
                    const int before =
                        ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
                    const Outcome got = Attempt(c, configured, d);
                    if (d.reached && !d.call.empty()) {
                        statuses_[d.call].insert(got.status == done.status ? Done : got.status);
                    }
                    if (d.reached) {
                        ++tally.points;
                        Check(c, untouched, done, got, d);
                    }
                    if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() !=
                        before) {
                        ++tally.failures;
                        tally.places += " [" + place + "]";
                    }
                };
                if (kind == Disturbance::TaskMemory || kind == Disturbance::Heap) {
                    // The Nth allocation alone, then the Nth and every later one.
                    for (FailureMode mode : {FailOnce, FailFromThenOn}) {
                        SweepAllocations(AllocatorOf(kind), mode, [&](AllocationFailure& failure) {
                            Disturbance d;
                            d.kind = kind;
                            d.allocation = &failure;
                            checked(d, failure.Place());
                        });
                    }
                } else {
                    std::map<std::string, std::int32_t> seen;
                    for (const std::string& call : plain.calls) {
                        Disturbance d;
                        d.kind = kind;
                        d.call = call;
                        d.nth = ++seen[call];
                        const std::string place = call + " #" + std::to_string(d.nth);
                        SCOPED_TRACE(place);
                        checked(d, place);
                    }
                }
            }
        }
        std::uint32_t points = 0;
        for (const auto& [label, tally] : table) {
            points += tally.points;
            std::printf("  %-60s %5u points %3u failing%s\n", label.c_str(), tally.points, tally.failures,
                        tally.places.c_str());
        }
        std::printf("  total %u failure points\n", points);
        if (kind == Disturbance::Result || kind == Disturbance::Status) {
            // What each place gives, over all cases: Done stands for the undisturbed outcome.
            const std::map<std::string, std::set<std::int32_t>> expected =
                ExpectedStatuses(kind == Disturbance::Result);
            for (const auto& [call, got] : statuses_) {
                const auto place = expected.find(call);
                ASSERT_NE(place, expected.end()) << call << " is a call no place expects";
                for (std::int32_t status : got) {
                    EXPECT_EQ(place->second.count(status), 1u) << call << " gave " << std::hex << status;
                }
            }
        }
    }
};

TEST_F(Sweep, EveryTaskMemoryAllocationOfEveryExport) { Run(Disturbance::TaskMemory); }

TEST_F(Sweep, EveryHeapAllocationOfEveryExport) {
    ASSERT_GT(routed_, 0u) << "the library's operator new is not routed";
    Run(Disturbance::Heap);
}

// The first calls of a freshly loaded library build what it keeps for the process (the loaded
// framework, the registry's arrays, the adapter cache): failed there too, nothing is left
// behind once the library is unloaded.
TEST_F(Sweep, FirstCallsOfAFreshLibrary) {
    const Case cold[] = {
        {"StartTransaction", false, false, {}, [](FailureSweep& t) { return t.start(Target.c_str(), &t.started); }},
        {"SetIOScanMode", false, false, {}, [](FailureSweep& t) { return t.setMode(Target.c_str(), 3); }},
        {"SetIOScanPeriod", false, false, {}, [](FailureSweep& t) { return t.setPeriod(0, Target.c_str(), 20); }},
        {"EnableForcing", false, false, {}, [](FailureSweep& t) { return t.enableForcing(0, Target.c_str(), 1); }},
        {"ForceVariable",
         false,
         false,
         {},
         [](FailureSweep& t) { return t.forceVariable(0, Variable.c_str(), true, "abc", 3); }},
        {"ClearFault local", false, false, {}, [](FailureSweep& t) { return t.clearFault(u"localhost", 4); }, true},
        {"AddOneConfigurableFault",
         false,
         false,
         {},
         [](FailureSweep& t) { return t.addFault(0, Target.c_str(), &Seven); }},
    };
    std::uint32_t points = 0;
    for (const Case& c : cold) {
        for (Disturbance::Kind kind : {Disturbance::TaskMemory, Disturbance::Heap}) {
            SCOPED_TRACE(std::string(c.name) + (kind == Disturbance::Heap ? " heap" : " task memory"));
            const ColdOutcome done = ColdAttempt(c, nullptr);
            ASSERT_EQ(done.status, StatusOk);
            const std::uint32_t reached =
                SweepAllocations(AllocatorOf(kind), FailOnce, [&](AllocationFailure& failure) {
                    const ColdOutcome got = ColdAttempt(c, &failure);
                    if (!failure.Reached()) {
                        return;  // the call succeeded
                    }
                    if (got.status == StatusOk) {
                        EXPECT_EQ(got.controller, done.controller) << "success while a change was lost";
                    } else {
                        EXPECT_GT(0, got.status);
                        EXPECT_TRUE(got.controller == done.controller || got.controller == got.untouched)
                            << "half-changed:\n"
                            << got.controller;
                    }
                });
            points += reached;
            std::printf("  %-40s %-12s %5u points\n", c.name, kind == Disturbance::Heap ? "heap" : "task memory",
                        reached);
        }
    }
    std::printf("  total %u failure points\n", points);
    Load();
}

TEST_F(Sweep, EveryFrameworkCallFailingWithANegativeResult) { Run(Disturbance::Result); }

TEST_F(Sweep, EveryFrameworkCallReportingAFailureStatus) { Run(Disturbance::Status); }

}  // namespace

namespace {

// Found by the sweeps: a change to a transaction's configuration that failed after the new text
// was set but before its checksum text was (memory for the checksum text, or the framework
// refusing it) left the text with the earlier checksum, and the target then refused the whole
// transaction's deployment.
TEST_F(FailureSweep, FailedChangeLeavesTheTransactionsDocumentWithItsOwnChecksum) {
    for (bool asStatus : {false, true}) {
        SCOPED_TRACE(asStatus ? "checksum text refused as a status" : "checksum text refused");
        sim.Reset();
        Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
        refnum = Start(Target);
        ASSERT_EQ(setPeriod(refnum, Target.c_str(), 70), 0);
        if (asStatus) {
            sim.InjectStatus("IylAssembly.SetChecksumText", 1, Refused);
        } else {
            sim.InjectResult("IylAssembly.SetChecksumText", 1, Failed);
        }
        EXPECT_EQ(setPeriod(refnum, Target.c_str(), 20), StatusAssemblyFailure);
        ASSERT_EQ(apply(refnum), 0) << "the target refused the transaction's document";
        EXPECT_NE(ConfigurationOf(sim, Target).find(Property("CPUBasePeriod", 70)), std::string::npos);
    }
    // Memory running out at any allocation of the second change: the first one is delivered.
    SweepAllocations(Allocator::TaskMemory, FailOnce, [&](AllocationFailure& failure) {
        sim.Reset();
        Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
        refnum = Start(Target);
        ASSERT_EQ(setPeriod(refnum, Target.c_str(), 70), 0);
        const std::int32_t status = failure.During([&] { return setPeriod(refnum, Target.c_str(), 20); });
        ASSERT_EQ(apply(refnum), 0);
        EXPECT_NE(ConfigurationOf(sim, Target).find(Property("CPUBasePeriod", status == StatusOk ? 20 : 70)),
                  std::string::npos)
            << status;
    });
}

}  // namespace
