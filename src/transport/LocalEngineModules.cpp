#include "transport/LocalEngineModules.h"

#include "foundation/Exceptions.h"
#include "foundation/ModuleCalls.h"
#include "osdep/PathRules.h"
#include "osdep/SharedLibrary.h"
#include "osdep/WideText.h"
#include "transport/Status.h"
#include "transport/TraceSteps.h"

namespace tq::quorvel::transport {

namespace {

namespace trace = pql::osdep::trace;

// A member function of the engine as its library exports it: the object comes first (in ECX
// on i686, as the member calling convention there has it).
#if defined(__i386__)
#define QV_MEMBER_CALL __attribute__((thiscall))
#else
#define QV_MEMBER_CALL
#endif

using ExistingRuntimeFn = pql::SmartPtr<ylicv::IVariableManager> (*)();
using ExistingEngineFn = pql::SmartPtr<ylce::IEngine> (*)();
using ClearAllFaultsFn = bool(QV_MEMBER_CALL*)(ylce::FaultHandler*);
using ClearFaultFn = bool(QV_MEMBER_CALL*)(ylce::FaultHandler*, std::int32_t);

// The engine library is missing or incomplete: the engine counts as not running.
class EngineModuleMissing : public pql::exception::Exception {
public:
    const char* what() const noexcept override { return "The local engine library is not available"; }
    std::int32_t GetErrorCode() const noexcept override { return StatusLocalUnavailable; }
};

// The path of the engine library could not be built (memory ran out): a failure of this
// library's own, not the engine's.
class EngineModulePathFailure : public pql::exception::Exception {
public:
    const char* what() const noexcept override { return "The local engine library's path could not be built"; }
    std::int32_t GetErrorCode() const noexcept override { return StatusAssemblyFailure; }
};

// One engine library: loaded once; every member is trivial, so nothing runs at load or unload
// of this library.
struct EngineModule {
    const char* file;
    INIT_ONCE once;
    HMODULE handle;
};

EngineModule variableManagerModule{"tqylicv_runtime.dll", INIT_ONCE_STATIC_INIT, nullptr};
EngineModule engineModule{"tqylce.dll", INIT_ONCE_STATIC_INIT, nullptr};

// What one load attempt did, carried through the system's one-time initialisation.
struct LoadAttempt {
    EngineModule* module;
    DWORD error;
    bool pathFailed;
    const char* cause;  // what the failure tells beyond the error (osdep::LoadFailureCause)
};

// Runs alone; FALSE leaves the initialisation open, so the next call loads again.
BOOL CALLBACK LoadOnce(PINIT_ONCE, PVOID context, PVOID*) {
    auto* attempt = static_cast<LoadAttempt*>(context);
    try {
        const pql::StringBase<pql::wchar> folder = pql::osdep::ModuleFolderOf(&variableManagerModule);
        if (!pql::osdep::IsAbsolutePath(folder)) {
            attempt->error = ERROR_MOD_NOT_FOUND;
            return FALSE;
        }
        const pql::StringBase<pql::wchar> path =
            pql::osdep::JoinPath(folder, pql::osdep::WideFromAscii(attempt->module->file));
        attempt->module->handle = pql::osdep::LoadFromOwnFolder(path);
        attempt->error = GetLastError();
        if (attempt->module->handle == nullptr) {
            attempt->cause = pql::osdep::LoadFailureCause(path, attempt->error);
        }
    } catch (const std::exception&) {
        attempt->pathFailed = true;
        return FALSE;
    }
    return attempt->module->handle != nullptr ? TRUE : FALSE;
}

[[noreturn]] void Unavailable(const char* file, const char* what, DWORD error, const char* cause = nullptr) {
    if (trace::Enabled(trace::Level::Calls)) {
        trace::Line line;
        line.Text("  engine library ").Text(file).Text(" ").Text(what).Text(" (").SystemError(error).Text(")");
        if (cause != nullptr) line.Text(": ").Text(cause);
        line.Text(": the engine counts as not running");
        line.Write();
    }
    TQ_THROW(EngineModuleMissing());
}

// The address of `symbol` in `module`, which is loaded on the first call that needs it.
void* EntryPoint(EngineModule& module, const char* symbol) {
    LoadAttempt attempt{&module, ERROR_SUCCESS, false, nullptr};
    if (!InitOnceExecuteOnce(&module.once, &LoadOnce, &attempt, nullptr)) {
        if (attempt.pathFailed) {
            Step(StatusAssemblyFailure, [&](trace::Line& line) {
                line.Text("the path of the engine library ").Text(module.file).Text(" could not be built");
            });
            TQ_THROW(EngineModulePathFailure());
        }
        const bool absent = attempt.error == ERROR_MOD_NOT_FOUND && attempt.cause == nullptr;
        Unavailable(module.file, absent ? "is not beside this library nor in the system folder" : "does not load",
                    attempt.error, attempt.cause);
    }
    void* address = reinterpret_cast<void*>(pql::GetModuleCalls().getProcAddress(module.handle, symbol));
    if (address == nullptr) {
        Unavailable(module.file, "has no entry point it needs", GetLastError());
    }
    return address;
}

}  // namespace

pql::SmartPtr<ylicv::IVariableManager> ExistingVariableManager() {
    return pql::osdep::SymbolAs<ExistingRuntimeFn>(
        EntryPoint(variableManagerModule, "_ZN2tq5ylicv16IVariableManager22getExistingRuntimeOnlyEv"))();
}

pql::SmartPtr<ylce::IEngine> ExistingEngine() {
    return pql::osdep::SymbolAs<ExistingEngineFn>(
        EntryPoint(engineModule, "_ZN2tq4ylce7IEngine21getExistingEngineOnlyEv"))();
}

bool ClearAllFaults(ylce::FaultHandler& handler) {
    return pql::osdep::SymbolAs<ClearAllFaultsFn>(
        EntryPoint(engineModule, "_ZN2tq4ylce12FaultHandler14clearAllFaultsEv"))(&handler);
}

bool ClearFault(ylce::FaultHandler& handler, std::int32_t code) {
    return pql::osdep::SymbolAs<ClearFaultFn>(EntryPoint(engineModule, "_ZN2tq4ylce12FaultHandler10clearFaultEi"))(
        &handler, code);
}

}  // namespace tq::quorvel::transport
