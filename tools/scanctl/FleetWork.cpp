// One target of plan or apply: its configuration read as doc fetch reads it, compared with the
// desired document, and for apply the changes made in one transaction and read back.
#include <chrono>

#include "Backup.h"
#include "Commands.h"
#include "Fleet.h"
#include "Framework.h"
#include "HostRuntime.h"

namespace scanctl {

namespace {

// The controller's configuration into `document` (its bytes into `bytes`); false when it holds
// none yet.
bool ReadCurrent(const std::string& target, Document& document, std::vector<std::uint8_t>& bytes) {
    try {
        bytes = FetchConfigurationData(Utf16(target));
    } catch (const StatusError& error) {
        if (error.Status() == QV_STATUS_NOT_ON_TARGET) return false;
        throw;
    }
    // A configuration that the library's reader refuses is one the library cannot work on.
    if (!document.Read(bytes).reads) {
        throw ToolError(
            "the configuration it holds is not one that the library's reader reads (doc fetch and doc "
            "check tell why)");
    }
    return true;
}

// `held` receives the configuration's bytes as read, when given.
TargetPlan ReadPlan(const FleetRun& run, const std::string& target, std::vector<std::uint8_t>* held = nullptr) {
    Document current;
    std::vector<std::uint8_t> bytes;
    const bool configured = ReadCurrent(target, current, bytes);
    if (held != nullptr) *held = std::move(bytes);
    return PlanChanges(run.desired, current, configured, run.ignored);
}

void Fail(TargetOutcome& outcome, const std::exception& error, const qv_status* status) {
    outcome.state = TargetState::Failed;
    outcome.error = error.what();
    outcome.hasStatus = status != nullptr;
    if (status == nullptr) return;
    outcome.status = *status;
    outcome.hint = StatusHintFor(outcome.target, *status);
}

// Runs `work` for the outcome; a failure becomes the outcome's state. Answers whether it ran
// through.
template <class Work>
bool Guarded(TargetOutcome& outcome, Work work) {
    try {
        work();
        return true;
    } catch (const StatusError& error) {
        const qv_status status = error.Status();
        Fail(outcome, error, &status);
    } catch (const std::exception& error) {
        Fail(outcome, error, nullptr);
    }
    return false;
}

qv_status MakeChange(const FleetExports& e, std::uint32_t refnum, const std::string& target, const Change& change) {
    const std::u16string wide = Utf16(target);
    const auto* name = reinterpret_cast<const qv_wchar*>(wide.c_str());
    switch (change.call) {
    case Change::Call::AddFault: {
        ConfFault record{change.fault.Code, change.fault.Level, change.fault.FailureThreshold, change.fault.SampleTime,
                         change.fault.AfterLevel};
        return e.addFault(refnum, name, &record);
    }
    case Change::Call::RemoveFault: return e.removeFault(refnum, name, change.fault.Code);
    case Change::Call::SetPeriod: return e.setPeriod(refnum, name, change.period);
    case Change::Call::EnableForcing: return e.enableForcing(refnum, name, change.enable ? 1 : 0);
    case Change::Call::ForceVariable: {
        // Released with its value attached when the document gives one.
        const std::int32_t force = change.enable ? 1 : change.value.empty() ? 0 : 2;
        const HostValue host{change.value.data(), static_cast<std::uint32_t>(change.value.size())};
        const std::uintptr_t variant = reinterpret_cast<std::uintptr_t>(&host);
        const std::u16string reference = VariableOnTarget(target, change.variable);
        return e.forceVariable(refnum, reinterpret_cast<const qv_wchar*>(reference.c_str()), force, &variant);
    }
    }
    return QV_STATUS_UNEXPECTED;
}

// The calls of the plan in the order they are made: the compared changes, then forcing.
std::vector<Change> Calls(const TargetPlan& plan) {
    std::vector<Change> calls = plan.changes;
    calls.insert(calls.end(), plan.sent.begin(), plan.sent.end());
    return calls;
}

enum class Ending { Applied, Cancelled };

// Start, the calls, apply. An interrupt before the apply, or a failed call, cancels the
// transaction, so that nothing of it reaches the controller.
Ending Transact(const FleetRun& run, const std::string& target, const std::vector<Change>& calls) {
    if (run.interrupted) return Ending::Cancelled;
    const FleetExports& e = run.exports;
    const std::u16string wide = Utf16(target);
    std::uint32_t refnum = 0;
    qv_status status = e.start(reinterpret_cast<const qv_wchar*>(wide.c_str()), &refnum);
    if (status != QV_STATUS_OK) throw StatusError(status);
    for (const Change& change : calls) {
        if (run.interrupted) break;
        status = MakeChange(e, refnum, target, change);
        if (status != QV_STATUS_OK) {
            e.cancel(refnum);
            throw StatusError(status);
        }
    }
    if (run.interrupted) {
        e.cancel(refnum);
        return Ending::Cancelled;
    }
    status = e.apply(refnum);
    if (status != QV_STATUS_OK) {
        // An apply that failed before it reached the target leaves the transaction open.
        e.cancel(refnum);
        throw StatusError(status);
    }
    return Ending::Applied;
}

// After the transaction: the read-back decides how the target ended.
void Verify(const FleetRun& run, TargetOutcome& outcome) {
    outcome.after = ReadPlan(run, outcome.target);
    outcome.verified = true;
    if (!outcome.after.changes.empty()) {
        throw ToolError("the apply went through, but the controller's configuration still differs");
    }
    const bool changed = !outcome.plan.changes.empty();
    outcome.state = !outcome.after.fixed.empty() ? TargetState::Differs
                    : changed                    ? TargetState::Done
                                                 : TargetState::InDesiredState;
}

// A failed transaction: what the controller holds now, when it can be read.
void ReadAfterFailure(const FleetRun& run, TargetOutcome& outcome) {
    try {
        outcome.after = ReadPlan(run, outcome.target);
        outcome.verified = true;
    } catch (const std::exception&) {}
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "applying 4 changes", "applying 4 changes and forcing (2 calls)", "sending forcing (2 calls)".
std::string ApplyingText(const TargetPlan& plan) {
    const std::string forcing = "forcing (" + Counted(plan.sent.size(), "call", "calls") + ")";
    if (plan.changes.empty()) return "sending " + forcing;
    const std::string changes = "applying " + Counted(plan.changes.size(), "change", "changes");
    return plan.sent.empty() ? changes : changes + " and " + forcing;
}

}  // namespace

FleetExports::FleetExports(Library& library)
    : start(library.Find(SCANCTL_EXPORT(_StartTransactionW))),
      apply(library.Find(SCANCTL_EXPORT(_ApplyTransaction))),
      cancel(library.Find(SCANCTL_EXPORT(_CancelTransaction))),
      addFault(library.Find(SCANCTL_EXPORT(_AddOneConfigurableFaultW))),
      removeFault(library.Find(SCANCTL_EXPORT(_ClearOneConfigurableFaultW))),
      setPeriod(library.Find(SCANCTL_EXPORT(_SetIOScanPeriodW))),
      forceVariable(library.Find(SCANCTL_EXPORT(_ForceVariableW))),
      enableForcing(library.Find(SCANCTL_EXPORT(_EnableForcingW))) {}

void PlanTarget(const FleetRun& run, TargetOutcome& outcome) {
    const auto began = std::chrono::steady_clock::now();
    if (Guarded(outcome, [&] {
            outcome.plan = ReadPlan(run, outcome.target);
            outcome.planned = true;
        })) {
        outcome.state = outcome.plan.InDesiredState() ? TargetState::InDesiredState : TargetState::Pending;
    }
    outcome.seconds = SecondsSince(began);
}

void ApplyTarget(const FleetRun& run, TargetOutcome& outcome) {
    const auto began = std::chrono::steady_clock::now();
    bool transacted = false;
    const bool ran = Guarded(outcome, [&] {
        std::vector<std::uint8_t> held;
        outcome.plan = ReadPlan(run, outcome.target, &held);
        outcome.planned = true;
        const std::vector<Change> calls = Calls(outcome.plan);
        if (calls.empty()) {
            outcome.state = outcome.plan.fixed.empty() ? TargetState::InDesiredState : TargetState::Differs;
            return;
        }
        // What it held is kept before anything changes; a target without configuration has none.
        if (run.backups != nullptr && outcome.plan.configured) outcome.backup = run.backups->Keep(outcome.target, held);
        if (run.live) LiveLine(outcome.target, ApplyingText(outcome.plan));
        transacted = true;
        if (Transact(run, outcome.target, calls) == Ending::Cancelled) {
            outcome.state = TargetState::Cancelled;
            return;
        }
        Verify(run, outcome);
    });
    if (!ran && transacted) ReadAfterFailure(run, outcome);
    outcome.seconds = SecondsSince(began);
    if (run.live) LiveLines(outcome);
}

}  // namespace scanctl
