#include "transport/Framework.h"

#include <exception>

#include "foundation/CodePage.h"
#include "foundation/Exceptions.h"
#include "osdep/PathRules.h"
#include "osdep/SharedDir.h"
#include "osdep/WideText.h"
#include "transport/AssemblyKinds.h"

namespace tq::quorvel::transport {

pql::StringBase<pql::wchar> FrameworkModulePath() {
    using pql::osdep::JoinPath;
    using pql::osdep::WideFromAscii;
    // Joined in wide text, so that a directory name outside the ANSI code page still names
    // the right folder.
    return JoinPath(JoinPath(pql::osdep::GetTQSharedDir(), WideFromAscii("DeploymentFramework")),
                    WideFromAscii("tqdp_host_end"));
}

namespace {

// What one run of the one-time initialisation was given and answered.
struct LoadAttempt {
    FrameworkLoader* loader;
    Status status;
    // An exception of the load (memory running out, say) cannot cross the system's callback;
    // it is carried out and thrown again in the caller's frame.
    std::exception_ptr failure;
};

}  // namespace

Status FrameworkLoader::Load() {
    if (IsLoaded()) {
        return StatusOk;
    }
    LoadAttempt attempt{this, StatusOk, nullptr};
    // A caller that waited for another's successful load finds the initialisation complete and
    // its attempt untouched (StatusOk); one that ran the load itself has its outcome.
    if (!InitOnceExecuteOnce(&once_, &FrameworkLoader::LoadOnce, &attempt, nullptr)) {
        if (attempt.failure) {
            std::rethrow_exception(attempt.failure);
        }
        return attempt.status != StatusOk ? attempt.status : StatusFrameworkNotLoaded;
    }
    return StatusOk;
}

// Runs alone; FALSE leaves the initialisation open, so the next caller loads again.
BOOL CALLBACK FrameworkLoader::LoadOnce(PINIT_ONCE, PVOID context, PVOID*) {
    auto* attempt = static_cast<LoadAttempt*>(context);
    try {
        attempt->status = attempt->loader->LoadModule();
    } catch (...) {
        attempt->failure = std::current_exception();
        return FALSE;
    }
    if (attempt->status != StatusOk) {
        return FALSE;
    }
    attempt->loader->loaded_.store(true, std::memory_order_release);
    return TRUE;
}

Status FrameworkLoader::LoadModule() {
    pql::StringBase<pql::wchar> path;
    try {
        path = FrameworkModulePath();
    } catch (const pql::exception::NotFound2&) {
        return StatusFrameworkNotLoaded;
    }
    // Only a full path is loaded: an empty or relative shared directory would let the search
    // order pick up a module of that name from the current or the application's folder.
    if (!pql::osdep::IsAbsolutePath(path)) {
        return StatusFrameworkNotLoaded;
    }
    // The name has no extension, so ".dll" is appended; the normal search order applies.
    pql::osdep::SharedLibrary module(path);
    module_.Swap(module);
    if (!module_.IsLoaded()) {
        return StatusFrameworkNotLoaded;
    }
    return FindEntryPoints();
}

Status FrameworkLoader::FindEntryPoints() {
    using pql::osdep::SymbolAs;
    createPackage_ = SymbolAs<CreateAssemblyPackageFn>(module_.GetSymbol("CreateAssemblyPackage", true));
    createEndPoint_ = SymbolAs<CreateAssemblyHostEndPointFn>(module_.GetSymbol("CreateAssemblyHostEndPoint", true));
    createSender2_ = nullptr;
    createSender_ = nullptr;
    if (createPackage_ == nullptr || createEndPoint_ == nullptr) {
        return StatusFrameworkIncomplete;
    }
    createSender2_ = SymbolAs<CreateAssemblyPackageSender2Fn>(module_.GetSymbol("CreateAssemblyPackageSender2", true));
    if (createSender2_ != nullptr) {
        return StatusOk;
    }
    createSender_ = SymbolAs<CreateAssemblyPackageSenderFn>(module_.GetSymbol("CreateAssemblyPackageSender", true));
    return createSender_ != nullptr ? StatusOk : StatusFrameworkIncomplete;
}

std::int32_t FrameworkLoader::CreateAssemblyPackage(pql::ComPtr<IylAssembly>& assembly) {
    if (!IsLoaded()) {
        return StatusFrameworkNotLoaded;
    }
    return createPackage_(assembly.Put());
}

std::int32_t FrameworkLoader::CreateHostEndPoint(const pql::wchar* target,
                                                 pql::ComPtr<AssemblyHostEndPoint>& endPoint) {
    if (!IsLoaded()) {
        return StatusFrameworkNotLoaded;
    }
    return createEndPoint_(EndPointKind().CStr(), target, endPoint.Put());
}

std::int32_t FrameworkLoader::CreateSender(const pql::wchar* target, pql::ComPtr<AssemblyPackageSender>& sender) {
    if (!IsLoaded()) {
        return StatusFrameworkNotLoaded;
    }
    if (createSender2_ != nullptr) {
        return createSender2_(target, sender.Put());
    }
    // A character without an exact counterpart in the ANSI code page would turn into a look-alike
    // and name another controller: such a target gets no sender.
    pql::StringBase<char> ansiTarget;
    if (!pql::osdep::WideToAnsiExact(pql::StringBase<pql::wchar>(target), ansiTarget)) {
        return E_INVALIDARG;
    }
    return createSender_(ansiTarget.CStr(), sender.Put());
}

}  // namespace tq::quorvel::transport
