// One target of plan or apply, as the host library's engine (quorvel_host.h) runs it: the
// exports it calls, found here; the forced value's variant of scanctl's host run-time; and what
// scanctl says of each target as it goes.
#include "Backup.h"
#include "Commands.h"
#include "Fleet.h"
#include "HostRuntime.h"

namespace scanctl {

namespace host = tq::quorvel::host;

namespace {

host::DesiredStateExports FindExports(Library& library) {
    host::DesiredStateExports e;
    e.start = library.Find(SCANCTL_EXPORT(_StartTransactionW));
    e.apply = library.Find(SCANCTL_EXPORT(_ApplyTransaction));
    e.cancel = library.Find(SCANCTL_EXPORT(_CancelTransaction));
    e.addFault = library.Find(SCANCTL_EXPORT(_AddOneConfigurableFaultW));
    e.removeFault = library.Find(SCANCTL_EXPORT(_ClearOneConfigurableFaultW));
    e.setPeriod = library.Find(SCANCTL_EXPORT(_SetIOScanPeriodW));
    e.forceVariable = library.Find(SCANCTL_EXPORT(_ForceVariableW));
    e.enableForcing = library.Find(SCANCTL_EXPORT(_EnableForcingW));
    // A variant of scanctl's host run-time is the address of a HostValue: one per thread, for the
    // one call that uses it.
    e.variant = [](const std::vector<std::uint8_t>& value) {
        thread_local HostValue held;
        held = HostValue{value.data(), static_cast<std::uint32_t>(value.size())};
        return reinterpret_cast<std::uintptr_t>(&held);
    };
    return e;
}

// "applying 4 changes", "applying 4 changes and forcing (2 calls)", "sending forcing (2 calls)".
std::string ApplyingText(const TargetPlan& plan) {
    const std::string forcing = "forcing (" + Counted(plan.sent.size(), "call", "calls") + ")";
    if (plan.changes.empty()) return "sending " + forcing;
    const std::string changes = "applying " + Counted(plan.changes.size(), "change", "changes");
    return plan.sent.empty() ? changes : changes + " and " + forcing;
}

}  // namespace

std::vector<TargetOutcome> RunTargets(const FleetRun& run, FleetWork work, const std::vector<std::string>& targets,
                                      std::uint32_t parallel, bool stopOnError) {
    const host::DesiredStateExports exports = FindExports(run.library);
    host::DesiredStateRun engine{run.desired, exports, run.interrupted, run.ignored, {}, {}, {}};
    if (run.backups != nullptr) {
        engine.keep = [&run](const std::string& target, const std::vector<std::uint8_t>& bytes) {
            return run.backups->Keep(target, bytes);
        };
    }
    if (run.live) {
        engine.applying = [](const TargetOutcome& outcome) { LiveLine(outcome.target, ApplyingText(outcome.plan)); };
    }
    engine.ended = [&run](TargetOutcome& outcome) {
        if (outcome.state == TargetState::Failed && outcome.hasStatus) {
            outcome.error = StatusName(outcome.status);
            outcome.hint = StatusHintFor(outcome.target, outcome.status);
        }
        if (run.live) LiveLines(outcome);
    };
    return host::ForEachTarget(targets, parallel, stopOnError, run.interrupted, [&](TargetOutcome& outcome) {
        (work == FleetWork::Plan ? host::PlanTarget : host::ApplyTarget)(engine, outcome);
    });
}

}  // namespace scanctl
