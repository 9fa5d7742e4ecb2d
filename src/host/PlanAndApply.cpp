// Plan and apply of a desired state (quorvel_host.h): one target read as the host library reads
// it and compared with the desired document; for apply, the changes made in one transaction
// through the host's exports and read back; and the workers that take the targets in turn.
#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

#include "host/HostText.h"
#include "quorvel_host.h"

namespace tq::quorvel::host {

namespace {

// A failure of one target: a status, or a text of its own.
class TargetFailure : public std::runtime_error {
public:
    explicit TargetFailure(qv_status status) : std::runtime_error(""), status_(status), hasStatus_(true) {}
    explicit TargetFailure(const std::string& text) : std::runtime_error(text) {}
    bool HasStatus() const { return hasStatus_; }
    qv_status Status() const { return status_; }

private:
    qv_status status_ = 0;
    bool hasStatus_ = false;
};

void Check(qv_status status) {
    if (status != QV_STATUS_OK) throw TargetFailure(status);
}

std::u16string Utf16(const std::string& utf8) {
    const std::wstring wide = Wide(utf8);
    return std::u16string(wide.begin(), wide.end());
}

// The controller's configuration into `document` (its bytes into `bytes`); false when it holds
// none yet.
bool ReadCurrent(const std::string& target, Document& document, std::vector<std::uint8_t>& bytes) {
    const qv_status status = ReadConfiguration(Utf16(target), bytes);
    if (status == QV_STATUS_NOT_ON_TARGET) return false;
    Check(status);
    // A configuration that the library's reader refuses is one the library cannot work on.
    if (!document.Read(bytes).reads) {
        throw TargetFailure(
            "the configuration it holds is not one that the library's reader reads (doc fetch and doc "
            "check tell why)");
    }
    return true;
}

// `held` receives the configuration's bytes as read, when given.
TargetPlan ReadPlan(const DesiredStateRun& run, const std::string& target, std::vector<std::uint8_t>* held = nullptr) {
    Document current;
    std::vector<std::uint8_t> bytes;
    const bool configured = ReadCurrent(target, current, bytes);
    if (held != nullptr) *held = std::move(bytes);
    return PlanChanges(run.desired, current, configured, run.ignored);
}

// Runs `work` for the outcome; a failure becomes the outcome's state. Answers whether it ran
// through.
template <class Work>
bool Guarded(TargetOutcome& outcome, Work work) {
    try {
        work();
        return true;
    } catch (const TargetFailure& failure) {
        outcome.hasStatus = failure.HasStatus();
        outcome.status = failure.Status();
        outcome.error = failure.what();
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    outcome.state = TargetState::Failed;
    return false;
}

qv_status MakeChange(const DesiredStateExports& e, std::uint32_t refnum, const std::string& target,
                     const Change& change) {
    const std::u16string wide = Utf16(target);
    const auto* name = reinterpret_cast<const qv_wchar*>(wide.c_str());
    switch (change.call) {
    case Change::Call::AddFault: return e.addFault(refnum, name, &change.fault);
    case Change::Call::RemoveFault: return e.removeFault(refnum, name, change.fault.Code);
    case Change::Call::SetPeriod: return e.setPeriod(refnum, name, change.period);
    case Change::Call::EnableForcing: return e.enableForcing(refnum, name, change.enable ? 1 : 0);
    case Change::Call::ForceVariable: {
        // Released with its value attached when the document gives one.
        const std::int32_t force = change.enable ? 1 : change.value.empty() ? 0 : 2;
        const std::uintptr_t variant = e.variant(change.value);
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
Ending Transact(const DesiredStateRun& run, const std::string& target, const std::vector<Change>& calls) {
    if (run.interrupted) return Ending::Cancelled;
    const DesiredStateExports& e = run.exports;
    const std::u16string wide = Utf16(target);
    std::uint32_t refnum = 0;
    Check(e.start(reinterpret_cast<const qv_wchar*>(wide.c_str()), &refnum));
    for (const Change& change : calls) {
        if (run.interrupted) break;
        const qv_status status = MakeChange(e, refnum, target, change);
        if (status != QV_STATUS_OK) {
            e.cancel(refnum);
            throw TargetFailure(status);
        }
    }
    if (run.interrupted) {
        e.cancel(refnum);
        return Ending::Cancelled;
    }
    const qv_status status = e.apply(refnum);
    if (status != QV_STATUS_OK) {
        // An apply that failed before it reached the target leaves the transaction open.
        e.cancel(refnum);
        throw TargetFailure(status);
    }
    return Ending::Applied;
}

// After the transaction: the read-back decides how the target ended.
void Verify(const DesiredStateRun& run, TargetOutcome& outcome) {
    outcome.after = ReadPlan(run, outcome.target);
    outcome.verified = true;
    if (!outcome.after.changes.empty()) {
        throw TargetFailure("the apply went through, but the controller's configuration still differs");
    }
    const bool changed = !outcome.plan.changes.empty();
    outcome.state = !outcome.after.fixed.empty() ? TargetState::Differs
                    : changed                    ? TargetState::Done
                                                 : TargetState::InDesiredState;
}

// A failed transaction: what the controller holds now, when it can be read.
void ReadAfterFailure(const DesiredStateRun& run, TargetOutcome& outcome) {
    try {
        outcome.after = ReadPlan(run, outcome.target);
        outcome.verified = true;
    } catch (const std::exception&) {}
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Ended(const DesiredStateRun& run, TargetOutcome& outcome, std::chrono::steady_clock::time_point began) {
    outcome.seconds = SecondsSince(began);
    if (run.ended) run.ended(outcome);
}

}  // namespace

void PlanTarget(const DesiredStateRun& run, TargetOutcome& outcome) {
    const auto began = std::chrono::steady_clock::now();
    if (Guarded(outcome, [&] {
            outcome.plan = ReadPlan(run, outcome.target);
            outcome.planned = true;
        })) {
        outcome.state = outcome.plan.InDesiredState() ? TargetState::InDesiredState : TargetState::Pending;
    }
    Ended(run, outcome, began);
}

void ApplyTarget(const DesiredStateRun& run, TargetOutcome& outcome) {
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
        if (run.keep && outcome.plan.configured) outcome.backup = run.keep(outcome.target, held);
        if (run.applying) run.applying(outcome);
        transacted = true;
        if (Transact(run, outcome.target, calls) == Ending::Cancelled) {
            outcome.state = TargetState::Cancelled;
            return;
        }
        Verify(run, outcome);
    });
    if (!ran && transacted) ReadAfterFailure(run, outcome);
    Ended(run, outcome, began);
}

std::vector<TargetOutcome> ForEachTarget(const std::vector<std::string>& targets, std::uint32_t parallel,
                                         bool stopOnError, const std::atomic<bool>& interrupted,
                                         const std::function<void(TargetOutcome&)>& work) {
    std::vector<TargetOutcome> outcomes(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) outcomes[i].target = targets[i];
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    auto worker = [&] {
        for (std::size_t i = next++; i < outcomes.size(); i = next++) {
            if (interrupted || stopped) return;
            work(outcomes[i]);
            if (stopOnError && outcomes[i].state == TargetState::Failed) stopped = true;
        }
    };
    std::vector<std::thread> threads;
    const std::size_t count = std::min<std::size_t>(parallel, targets.size());
    for (std::size_t i = 1; i < count; ++i) threads.emplace_back(worker);
    worker();
    for (std::thread& thread : threads) thread.join();
    return outcomes;
}

std::u16string VariableOnTarget(const std::string& target, const std::string& variable) {
    if (variable.find("\\\\") != std::string::npos || target.empty()) return Utf16(variable);
    return Utf16("\\\\" + target + "\\" + variable);
}

}  // namespace tq::quorvel::host
