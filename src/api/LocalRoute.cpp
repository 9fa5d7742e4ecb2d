#include "api/LocalRoute.h"

#include <exception>

#include "foundation/Exceptions.h"
#include "osdep/LocalTarget.h"
#include "osdep/Trace.h"
#include "transport/LocalEngineModules.h"
#include "transport/TraceSteps.h"

namespace tq::quorvel::local {

namespace {

namespace trace = pql::osdep::trace;

// The status is only a filler, as it has no meaning while done is false.
constexpr Outcome HandOver = {false, StatusOk};

// "  engine <call> -> <what happened> [N us]".
void TraceEngineCall(const char* call, std::int64_t start, const char* happened, Status code) {
    // StatusOk means that there is no code to print, which is why the unavailable case passes it
    // as well.
    if (trace::Enabled(trace::Level::Calls)) {
        trace::Line line;
        line.Text("  engine ").Text(call).Text(" -> ").Text(happened);
        if (code != StatusOk) {
            line.Text(" ");
            transport::AppendStatus(line, code);
        }
        line.Duration(start).Write();
    }
}

// The engine call `name` (as the trace shows it) run: done, or the code it threw.
template <class Call>
Outcome RunEngineCall(const char* name, Call&& call) noexcept {
    const std::int64_t start = trace::Ticks();
    try {
        call();
    } catch (const std::exception& e) {
        const Status code = pql::exception::ErrorCodeFromException(e);
        // This one code must not end the operation: reporting done would keep the caller from its
        // remote route.
        if (code == StatusLocalUnavailable) {
            TraceEngineCall(name, start, "unavailable, the remote route follows", StatusOk);
            return HandOver;
        }
        TraceEngineCall(name, start, "threw", code);
        return Outcome{true, code};
    }
    TraceEngineCall(name, start, "done", StatusOk);
    return {true, StatusOk};
}

// Runs the engine call when `target` is this machine.
template <class Call>
Outcome RunIfLocal(const char* name, const pql::StringBase<pql::wchar>& target, Call&& call) noexcept {
    try {
        if (!pql::osdep::IsLocalHost(target)) {
            return HandOver;
        }
    } catch (const std::exception&) {
        transport::Step(StatusAssemblyFailure, [&](trace::Line& line) {
            line.Text("whether ").Quoted(target.CStr()).Text(" is this machine could not be decided");
        });
        // Reported as done although the engine was not asked, so the caller returns this failure
        // and does not go on remotely.
        return {true, StatusAssemblyFailure};
    }
    // Stands outside the try because RunEngineCall maps the engine's exceptions itself; the
    // handler above is for the locality question alone.
    return RunEngineCall(name, call);
}

// The target as a string; a failure to copy it is a failure of the local-target question.
template <class Call>
Outcome RunIfLocal(const char* name, const pql::wchar* target, Call&& call) noexcept {
    try {
        const pql::StringBase<pql::wchar> copy(target);
        return RunIfLocal(name, copy, call);
    } catch (const std::exception&) {
        transport::Step(StatusAssemblyFailure, [&](trace::Line& line) {
            line.Text("the target ").Quoted(target).Text(" could not be copied: memory ran out");
        });
        return {true, StatusAssemblyFailure};
    }
}

}  // namespace

Outcome EnableForcing(const pql::wchar* target, bool enable) {
    return RunIfLocal(enable ? "IVariableManager.enableForcing(true)" : "IVariableManager.enableForcing(false)", target,
                      [&] { transport::ExistingVariableManager()->enableForcing(enable); });
}

Outcome ForceVariable(const pql::StringBase<pql::wchar>& host, const pql::StringBase<pql::wchar>& path, bool force,
                      const void* value, std::uint32_t size) {
    return RunIfLocal("IVariableManager.forceVariable", host,
                      [&] { transport::ExistingVariableManager()->forceVariable(path, force, value, size); });
}

Outcome ClearAllForces(const pql::wchar* target) {
    return RunIfLocal("IVariableManager.clearAllForces", target,
                      [] { transport::ExistingVariableManager()->clearAllForces(); });
}

Outcome ClearAllFaults(const pql::wchar* target) {
    return RunIfLocal("FaultHandler.clearAllFaults", target,
                      [] { transport::ClearAllFaults(transport::ExistingEngine()->faultHandler()); });
}

Outcome ClearFault(const pql::wchar* target, std::int32_t code) {
    return RunIfLocal("FaultHandler.clearFault", target,
                      [&] { transport::ClearFault(transport::ExistingEngine()->faultHandler(), code); });
}

}  // namespace tq::quorvel::local
