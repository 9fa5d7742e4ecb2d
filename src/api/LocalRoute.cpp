#include "api/LocalRoute.h"

#include <exception>

#include "foundation/Exceptions.h"
#include "osdep/LocalTarget.h"
#include "transport/LocalEngine.h"

namespace tq::quorvel::local {

namespace {

constexpr Outcome HandOver = {false, StatusOk};

// Runs the engine call when `target` is this machine.
template <class Call>
Outcome RunIfLocal(const pql::StringBase<pql::wchar>& target, Call&& call) noexcept {
    try {
        if (!pql::osdep::IsLocalHost(target)) {
            return HandOver;
        }
    } catch (const std::exception&) {
        return {true, StatusAssemblyFailure};
    }
    try {
        call();
        return {true, StatusOk};
    } catch (const std::exception& e) {
        const Status code = pql::exception::ErrorCodeFromException(e);
        return code == StatusLocalUnavailable ? HandOver : Outcome{true, code};
    }
}

// The target as a string; a failure to copy it is a failure of the local-target question.
template <class Call>
Outcome RunIfLocal(const pql::wchar* target, Call&& call) noexcept {
    try {
        const pql::StringBase<pql::wchar> name(target);
        return RunIfLocal(name, call);
    } catch (const std::exception&) {
        return {true, StatusAssemblyFailure};
    }
}

}  // namespace

Outcome EnableForcing(const pql::wchar* target, bool enable) {
    return RunIfLocal(target, [&] { ylicv::IVariableManager::getExistingRuntimeOnly()->enableForcing(enable); });
}

Outcome ForceVariable(const pql::StringBase<pql::wchar>& host, const pql::StringBase<pql::wchar>& path, bool force,
                      const void* value, std::uint32_t size) {
    return RunIfLocal(
        host, [&] { ylicv::IVariableManager::getExistingRuntimeOnly()->forceVariable(path, force, value, size); });
}

Outcome ClearAllForces(const pql::wchar* target) {
    return RunIfLocal(target, [] { ylicv::IVariableManager::getExistingRuntimeOnly()->clearAllForces(); });
}

Outcome ClearAllFaults(const pql::wchar* target) {
    return RunIfLocal(target, [] { ylce::IEngine::getExistingEngineOnly()->faultHandler().clearAllFaults(); });
}

Outcome ClearFault(const pql::wchar* target, std::int32_t code) {
    return RunIfLocal(target, [&] { ylce::IEngine::getExistingEngineOnly()->faultHandler().clearFault(code); });
}

}  // namespace tq::quorvel::local
