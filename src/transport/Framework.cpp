#include "transport/Framework.h"

#include <exception>

#include "foundation/CodePage.h"
#include "foundation/Exceptions.h"
#include "osdep/PathRules.h"
#include "osdep/SharedDir.h"
#include "osdep/WideText.h"
#include "transport/AssemblyKinds.h"
#include "transport/TraceSteps.h"

namespace tq::quorvel::transport {

pql::StringBase<pql::wchar> FrameworkModulePath(const char** source) {
    using pql::osdep::JoinPath;
    using pql::osdep::WideFromAscii;
    // Joined in wide text, so that a directory name outside the ANSI code page still names
    // the right folder.
    return JoinPath(JoinPath(pql::osdep::GetTQSharedDir(source), WideFromAscii("DeploymentFramework")),
                    WideFromAscii("tqdp_host_end"));
}

namespace {

// "  <entry point>(<given>) -> <result> [N us]".
template <class Given>
void TraceEntryPoint(const char* name, std::int64_t start, std::int32_t result, Given&& given) {
    if (trace::Enabled(trace::Level::Calls)) {
        trace::Line line;
        line.Text("  ").Text(name).Text("(");
        given(line);
        line.Text(") -> ").Code(static_cast<std::uint32_t>(result)).Duration(start).Write();
    }
}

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
        path = FrameworkModulePath(&sharedDirSource_);
    } catch (const pql::exception::NotFound2&) {
        return Step(StatusFrameworkNotLoaded, [](trace::Line& line) { line.Text("no shared directory is known"); });
    }
    // Only a full path is loaded: an empty or relative shared directory would let the search
    // order pick up a module of that name from the current or the application's folder.
    if (!pql::osdep::IsAbsolutePath(path)) {
        return Step(StatusFrameworkNotLoaded, [&](trace::Line& line) {
            line.Text("the framework module path ").Quoted(path.CStr());
            SharedDirSource(line).Text(" is not a full path");
        });
    }
    // The name has no extension, so ".dll" is appended. The DLLs it imports are searched for
    // beside it and in the system folder, never in the host's current folder or on PATH.
    pql::osdep::SharedLibrary module(path);
    const DWORD error = GetLastError();
    module_.Swap(module);
    if (!module_.IsLoaded()) {
        return Step(StatusFrameworkNotLoaded, [&](trace::Line& line) {
            NamePath(line).Text(" could not be loaded (").SystemError(error).Text(")");
            if (const char* cause = pql::osdep::LoadFailureCause(module_.Path(), error)) {
                line.Text(": ").Text(cause);
            } else if (error == ERROR_BAD_EXE_FORMAT) {
                line.Text(": it is built for another architecture than this ")
                    .Text(sizeof(void*) == 8 ? "x64" : "i686")
                    .Text(" library");
            }
        });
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
        return Missing(createPackage_ == nullptr ? "CreateAssemblyPackage" : "CreateAssemblyHostEndPoint");
    }
    createSender2_ = SymbolAs<CreateAssemblyPackageSender2Fn>(module_.GetSymbol("CreateAssemblyPackageSender2", true));
    if (createSender2_ != nullptr) {
        return Loaded("CreateAssemblyPackageSender2");
    }
    createSender_ = SymbolAs<CreateAssemblyPackageSenderFn>(module_.GetSymbol("CreateAssemblyPackageSender", true));
    return createSender_ != nullptr ? Loaded("CreateAssemblyPackageSender")
                                    : Missing("CreateAssemblyPackageSender2 nor CreateAssemblyPackageSender");
}

Status FrameworkLoader::Missing(const char* entryPoint) const {
    return Step(StatusFrameworkIncomplete,
                [&](trace::Line& line) { NamePath(line).Text(" has no ").Text(entryPoint); });
}

Status FrameworkLoader::Loaded(const char* sender) const {
    if (trace::Enabled(trace::Level::Calls)) {
        trace::Line line;
        line.Text("  framework module ").Quoted(module_.Path().CStr());
        SharedDirSource(line).Text(" loaded, senders from ").Text(sender);
        line.Write();
    }
    return StatusOk;
}

trace::Line& FrameworkLoader::NamePath(trace::Line& line) const {
    line.Text("the framework module ").Quoted(module_.Path().CStr());
    return SharedDirSource(line);
}

trace::Line& FrameworkLoader::SharedDirSource(trace::Line& line) const {
    return sharedDirSource_ != nullptr ? line.Text(" (shared directory from ").Text(sharedDirSource_).Text(")") : line;
}

std::int32_t FrameworkLoader::CreateAssemblyPackage(pql::ComPtr<IylAssembly>& assembly) {
    if (!IsLoaded()) {
        return StatusFrameworkNotLoaded;
    }
    const std::int64_t start = trace::Ticks();
    const std::int32_t result = createPackage_(assembly.Put());
    TraceEntryPoint("CreateAssemblyPackage", start, result, [](trace::Line&) {});
    return result;
}

std::int32_t FrameworkLoader::CreateHostEndPoint(const pql::wchar* target,
                                                 pql::ComPtr<AssemblyHostEndPoint>& endPoint) {
    if (!IsLoaded()) {
        return StatusFrameworkNotLoaded;
    }
    const pql::StringBase<pql::wchar> kind = EndPointKind();
    const std::int64_t start = trace::Ticks();
    const std::int32_t result = createEndPoint_(kind.CStr(), target, endPoint.Put());
    TraceEntryPoint("CreateAssemblyHostEndPoint", start, result,
                    [&](trace::Line& line) { line.Quoted(kind.CStr()).Text(", ").Quoted(target); });
    return result;
}

std::int32_t FrameworkLoader::CreateSender(const pql::wchar* target, pql::ComPtr<AssemblyPackageSender>& sender) {
    if (!IsLoaded()) {
        return StatusFrameworkNotLoaded;
    }
    if (createSender2_ != nullptr) {
        const std::int64_t start = trace::Ticks();
        const std::int32_t result = createSender2_(target, sender.Put());
        TraceEntryPoint("CreateAssemblyPackageSender2", start, result, [&](trace::Line& line) { line.Quoted(target); });
        return result;
    }
    // A character without an exact counterpart in the ANSI code page would turn into a look-alike
    // and name another controller: such a target gets no sender.
    pql::StringBase<char> ansiTarget;
    if (!pql::osdep::WideToAnsiExact(pql::StringBase<pql::wchar>(target), ansiTarget)) {
        return Step(E_INVALIDARG, [&](trace::Line& line) {
            line.Text("the target ").Quoted(target).Text(" has no exact ANSI form for CreateAssemblyPackageSender");
        });
    }
    const std::int64_t start = trace::Ticks();
    const std::int32_t result = createSender_(ansiTarget.CStr(), sender.Put());
    TraceEntryPoint("CreateAssemblyPackageSender", start, result,
                    [&](trace::Line& line) { line.Quoted(ansiTarget.CStr()); });
    return result;
}

}  // namespace tq::quorvel::transport
