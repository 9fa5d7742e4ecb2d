// Each export checks nothing itself: it hands its arguments to its operation inside the
// export guard. An export that accepts a refnum holds it (TransactionHold) for the whole
// operation, so that calls on one transaction run one after the other; the others hold no lock
// of the library while they call into the framework.
#include "api/Exports.h"

#include "api/ExportGuard.h"
#include "api/ExportTrace.h"
#include "api/FaultOperations.h"
#include "api/ForcingOperations.h"
#include "api/LibraryState.h"
#include "api/PassthroughOperations.h"
#include "api/RefnumMap.h"
#include "api/ScanSettingsOperations.h"
#include "api/TransactionOperations.h"
#include "foundation/HostBinding.h"

namespace tq::quorvel {

namespace {

// Shared by the two passthrough sends, so that their entry lines show the same fields. The
// assembly is shown only as given or null and is not called for the trace.
void SendArguments(ExportArguments& a, const pql::wchar* target, const IylAssembly* assembly, std::int32_t command) {
    a.Target(target).Pointer("assembly", assembly).Number("command", command);
}

// What the transaction holds as its apply begins, read under its hold: its target, the number
// of its configuration assemblies and the command of each command assembly, in the order they
// go ("configurations=1, commands=[7, 9]"); "transaction=none" when the refnum names none.
void HeldArguments(ExportArguments& a, std::uint32_t refnum) noexcept {
    RefnumMap& registry = TransactionRegistry();
    const TransactionHold hold(registry, refnum);
    if (!registry.Contains(refnum)) {
        a.Line().Field("transaction").Text("none");
        return;
    }
    const Transaction& record = registry.At(registry.Lookup(refnum));
    a.Target(record.target.CStr()).Number("configurations", record.configurations.Size());
    trace::Line& line = a.Line().Field("commands").Text("[");
    for (std::uint32_t i = 0; i < record.commands.Size(); ++i) {
        (i != 0 ? line.Text(", ") : line).Decimal(record.commands[i].command);
    }
    line.Text("]");
}

}  // namespace

Status StartTransaction(const pql::wchar* target, std::uint32_t* refnum) {
    return TracedExport(
        "StartTransaction", [&](ExportArguments& a) { a.Target(target).Pointer("refnum", refnum); },
        [&] { return operations::StartTransaction(TransactionRegistry(), target, refnum); },
        [&](ExportOutputs& o, Status status) {
            if (status == StatusOk) o.Number("refnum", *refnum);
        });
}

// The hold is built inside the operation, so the export guard also covers an exception thrown
// while taking it. The call's clock is already running by then, so a wait for another call on the
// same refnum counts in the traced duration.
Status CancelTransaction(std::uint32_t refnum) {
    return TracedExport(
        "CancelTransaction", [&](ExportArguments& a) { a.Refnum(refnum); },
        [&] {
            const TransactionHold hold(TransactionRegistry(), refnum);
            return operations::CancelTransaction(TransactionRegistry(), refnum);
        });
}

// The exit line says whether the refnum is still open (under the call's hold; a refnum that
// another thread's StartTransaction hands out again at once reads as open).
Status ApplyTransaction(std::uint32_t refnum) {
    bool open = false;
    return TracedExport(
        "ApplyTransaction", [&](ExportArguments& a) { HeldArguments(a.Refnum(refnum), refnum); },
        [&] {
            const TransactionHold hold(TransactionRegistry(), refnum);
            const Status status = operations::ApplyTransaction(DeploymentFramework(), TransactionRegistry(), refnum);
            open = trace::Enabled(trace::Level::Exports) && TransactionRegistry().Contains(refnum);
            return status;
        },
        [&](ExportOutputs& o, Status) { o.Next().Text("refnum ").Decimal(refnum).Text(open ? " open" : " not open"); });
}

// The trace shows the mode signed while the operation gets it unsigned: a mode of -1 is traced as
// -1 and passed on as 4294967295.
Status SetIOScanMode(const pql::wchar* target, _ylceEngineMode mode) {
    return TracedExport(
        "SetIOScanMode", [&](ExportArguments& a) { a.Target(target).Number("mode", mode); },
        [&] { return operations::SetIOScanMode(DeploymentFramework(), target, static_cast<std::uint32_t>(mode)); });
}

Status SetIOScanPeriod(std::uint32_t refnum, const pql::wchar* target, std::uint32_t period) {
    // Runs only when the trace is on; TracedExport otherwise goes straight to the operation, so
    // nothing the operation needs may be done in here.
    const auto arguments = [&](ExportArguments& a) { a.Refnum(refnum).Target(target).Number("period", period); };
    return TracedExport("SetIOScanPeriod", arguments, [&] {
        const TransactionHold hold(TransactionRegistry(), refnum);
        return operations::SetIOScanPeriod(DeploymentFramework(), TransactionRegistry(), refnum, target, period);
    });
}

Status GetIOScanProperties(std::uint32_t refnum, const pql::wchar* target, std::uint32_t* basePeriod,
                           std::uint32_t* publishingPeriod, std::uint32_t* priority, std::uint32_t* powerupMode) {
    const auto arguments = [&](ExportArguments& a) {
        a.Refnum(refnum).Target(target).Pointer("basePeriod", basePeriod).Pointer("publishingPeriod", publishingPeriod);
        a.Pointer("priority", priority).Pointer("powerupMode", powerupMode);
    };
    // The host's variables as the call leaves them (a setting the target does not hold leaves
    // its variable as it was).
    const auto outputs = [&](ExportOutputs& o, Status status) {
        if (status != StatusOk) return;
        o.Number("basePeriod", *basePeriod).Number("publishingPeriod", *publishingPeriod);
        o.Number("priority", static_cast<std::int32_t>(*priority)).Number("powerupMode", *powerupMode);
    };
    return TracedExport(
        "GetIOScanProperties", arguments,
        [&] {
            const TransactionHold hold(TransactionRegistry(), refnum);
            return operations::GetIOScanProperties(DeploymentFramework(), TransactionRegistry(), refnum, target,
                                                   basePeriod, publishingPeriod, priority, powerupMode);
        },
        outputs);
}

// Also reached through _EnableForcingW, which has by then reduced the host's integer to this bool;
// the trace shows it as 1 or 0.
Status EnableForcing(std::uint32_t refnum, const pql::wchar* target, bool enable) {
    const auto arguments = [&](ExportArguments& a) { a.Refnum(refnum).Target(target).Number("enable", enable); };
    return TracedExport("EnableForcing", arguments, [&] {
        const TransactionHold hold(TransactionRegistry(), refnum);
        return operations::EnableForcing(DeploymentFramework(), TransactionRegistry(), refnum, target, enable);
    });
}

Status ForceVariable(std::uint32_t refnum, const pql::wchar* reference, bool force, const void* value,
                     std::uint32_t size) {
    const auto arguments = [&](ExportArguments& a) {
        // The variable's reference stands where other exports have a target, so the field is
        // renamed. The value's bytes stay out of the trace; only its size is shown.
        a.Refnum(refnum).Target(reference, "reference").Number("force", force).Pointer("value", value);
        a.Number("size", size);
    };
    return TracedExport("ForceVariable", arguments, [&] {
        const TransactionHold hold(TransactionRegistry(), refnum);
        return operations::ForceVariable(DeploymentFramework(), TransactionRegistry(), refnum, reference, force, value,
                                         size);
    });
}

Status ClearAllForces(const pql::wchar* target) {
    return TracedExport(
        "ClearAllForces", [&](ExportArguments& a) { a.Target(target); },
        [&] { return operations::ClearAllForces(DeploymentFramework(), target); });
}

// The operation tries the local route first. Only when that does not finish the call are the
// framework loaded and `target` tested for null.
Status ClearAllFaults(const pql::wchar* target) {
    return TracedExport(
        "ClearAllFaults", [&](ExportArguments& a) { a.Target(target); },
        [&] { return operations::ClearAllFaults(DeploymentFramework(), target); });
}

// Takes the local route first, as ClearAllFaults does; otherwise the code travels in a document of
// its own, sent with the clear command.
Status ClearFault(const pql::wchar* target, std::int32_t code) {
    return TracedExport(
        "ClearFault", [&](ExportArguments& a) { a.Target(target).Number("code", code); },
        [&] { return operations::ClearFault(DeploymentFramework(), target, code); });
}

// `record` must point to a whole ConfFault, because the operation copies that many bytes from it;
// a null record or target answers StatusInvalidArgument.
Status AddOneConfigurableFault(std::uint32_t refnum, const pql::wchar* target, void* record) {
    const auto arguments = [&](ExportArguments& a) { a.Refnum(refnum).Target(target).Pointer("record", record); };
    return TracedExport("AddOneConfigurableFault", arguments, [&] {
        // Covers the operation's read, change and commit of the fault list together, so a second
        // edit on this refnum starts from the finished result of the first.
        const TransactionHold hold(TransactionRegistry(), refnum);
        return operations::AddOneConfigurableFault(DeploymentFramework(), TransactionRegistry(), refnum, target,
                                                   record);
    });
}

// A code that is not in the list is no error: the operation answers StatusOk and delivers nothing.
Status ClearOneConfigurableFault(std::uint32_t refnum, const pql::wchar* target, std::int32_t code) {
    const auto arguments = [&](ExportArguments& a) { a.Refnum(refnum).Target(target).Number("code", code); };
    return TracedExport("ClearOneConfigurableFault", arguments, [&] {
        const TransactionHold hold(TransactionRegistry(), refnum);
        return operations::ClearOneConfigurableFault(DeploymentFramework(), TransactionRegistry(), refnum, target,
                                                     code);
    });
}

Status GetConfiguredFaultCount(std::uint32_t refnum, const pql::wchar* target, std::uint32_t* count) {
    const auto arguments = [&](ExportArguments& a) { a.Refnum(refnum).Target(target).Pointer("count", count); };
    return TracedExport(
        "GetConfiguredFaultCount", arguments,
        [&] {
            const TransactionHold hold(TransactionRegistry(), refnum);
            return operations::GetConfiguredFaultCount(DeploymentFramework(), TransactionRegistry(), refnum, target,
                                                       count);
        },
        [&](ExportOutputs& o, Status status) {
            if (status == StatusOk) o.Number("count", *count);
        });
}

Status GetAllConfiguredFaults(std::uint32_t refnum, const pql::wchar* target, _ConfFaultArray** faults) {
    const auto arguments = [&](ExportArguments& a) { a.Refnum(refnum).Target(target).Pointer("faults", faults); };
    // The records handed out: the block's count, or none without a block (which succeeds only
    // when the target holds none).
    const auto outputs = [&](ExportOutputs& o, Status status) {
        if (status == StatusOk) o.Number("faults", faults != nullptr && *faults != nullptr ? (*faults)->count : 0);
    };
    return TracedExport(
        "GetAllConfiguredFaults", arguments,
        [&] {
            const TransactionHold hold(TransactionRegistry(), refnum);
            return operations::GetAllConfiguredFaults(DeploymentFramework(), TransactionRegistry(), refnum, target,
                                                      faults);
        },
        outputs);
}

Status UpdateAutoPublishedVariables(const pql::wchar* target) {
    return TracedExport(
        "UpdateAutoPublishedVariables", [&](ExportArguments& a) { a.Target(target); },
        [&] { return operations::UpdateAutoPublishedVariables(DeploymentFramework(), target); });
}

// The assembly is the caller's: no reference to it is taken or released here, so the caller's own
// must last for the whole call.
Status SendPassthroughCommand(const pql::wchar* target, IylAssembly* assembly, std::int32_t command) {
    return TracedExport(
        "SendPassthroughCommand", [&](ExportArguments& a) { SendArguments(a, target, assembly, command); },
        [&] { return operations::SendPassthroughCommand(DeploymentFramework(), target, assembly, command); });
}

// Differs from SendPassthroughCommand only in the operation it calls; no lock is taken in this
// body.
Status SendPassthroughCommandWhileLocked(const pql::wchar* target, IylAssembly* assembly, std::int32_t command) {
    const auto arguments = [&](ExportArguments& a) { SendArguments(a, target, assembly, command); };
    return TracedExport("SendPassthroughCommandWhileLocked", arguments, [&] {
        return operations::SendPassthroughCommandWhileLocked(DeploymentFramework(), target, assembly, command);
    });
}

}  // namespace tq::quorvel

// The two plain-named exports with bodies of their own (quorvel.h declares them).

// Forcing is enabled exactly when `enable` is 1; any other value, 2 among them, disables it.
extern "C" std::int32_t _EnableForcingW(std::uint32_t refnum, const tq::pql::wchar* target, std::int32_t enable) {
    using namespace tq::quorvel;
    // Traces the host's integer before it is reduced: for 2 this line shows enable=2, and the line
    // of the inner call shows enable=0.
    const auto arguments = [&](ExportArguments& a) { a.Refnum(refnum).Target(target).Number("enable", enable); };
    // Calls the export and not the operation, so a traced call writes two pairs of lines, each
    // under its own number. The hold is left to the inner call, which takes it once.
    return TracedExport("_EnableForcingW", arguments, [&] { return EnableForcing(refnum, target, enable == 1); });
}

// Unlike _EnableForcingW this goes to an operation of its own, so it must take the hold itself.
// There is no size argument, and `force` is passed on as the host's integer, not reduced to a
// bool.
extern "C" std::int32_t _ForceVariableW(std::uint32_t refnum, const tq::pql::wchar* reference, std::int32_t force,
                                        const std::uintptr_t* hostValue) {
    using namespace tq::quorvel;
    const auto arguments = [&](ExportArguments& a) {
        a.Refnum(refnum).Target(reference, "reference").Number("force", force).Pointer("hostValue", hostValue);
    };
    return TracedExport("_ForceVariableW", arguments, [&] {
        const TransactionHold hold(TransactionRegistry(), refnum);
        return operations::ForceVariableFromHost(DeploymentFramework(), TransactionRegistry(), refnum, reference, force,
                                                 hostValue);
    });
}

// The host-binding exports (quorvel.h declares them). The hook is one function exported under
// two names; it stays a real call that does nothing (noipa), so that a tool watching it sees
// every call of the setters.
extern "C" __attribute__((noipa)) void SetRORIModuleHook(void*) {}

extern "C" void SetRORIModule(void* module) {
    // A pointer converts to an integer only by reinterpret_cast, and the trace takes a signed
    // 64-bit number. The handle is therefore shown in decimal: 0x10000000 appears as 268435456.
    const auto value = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(module));
    // TracedSetter is noexcept and has no export guard, so an exception leaving this operation
    // would terminate the process instead of becoming a status.
    tq::quorvel::TracedSetter("SetRORIModule", "module", value, [&] {
        // Set before the hook is called, so that a tool watching the hook finds the new module
        // already in place.
        tq::pql::host::SetHostModule(static_cast<HMODULE>(module));
        SetRORIModuleHook(module);
    });
}

extern "C" void SetYLRTTLSIndex(std::int32_t index) {
    tq::quorvel::TracedSetter("SetYLRTTLSIndex", "index", index, [&] {
        // The index is stored first here too. For the hook it is widened with its sign to pointer
        // size, so -1 arrives as a pointer with all bits set.
        tq::pql::host::SetHostTlsIndex(index);
        // SetYLRTTLSIndexHook is the same function as SetRORIModuleHook.
        SetRORIModuleHook(reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
    });
}
