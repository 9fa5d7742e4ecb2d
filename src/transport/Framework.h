// The deployment framework module: loaded once per process from the shared directory, then
// reached through its four entry points.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/ComPtr.h"
#include "foundation/StringBase.h"
#include "osdep/SharedLibrary.h"
#include "osdep/Trace.h"
#include "transport/DeploymentFramework.h"
#include "transport/Status.h"

namespace tq::quorvel::transport {

// The framework as the operations reach it. Each entry-point call hands the new reference to
// the caller's owner and answers the framework's result; before a successful Load it answers
// StatusFrameworkNotLoaded.
class Framework {
public:
    // 0 when the framework is loaded (also by an earlier call), else StatusFrameworkNotLoaded
    // or StatusFrameworkIncomplete; a failed load is tried again by the next call.
    virtual Status Load() = 0;
    virtual std::int32_t CreateAssemblyPackage(pql::ComPtr<IylAssembly>& assembly) = 0;
    // An end point of the kind "Industrial" for the target.
    virtual std::int32_t CreateHostEndPoint(const pql::wchar* target, pql::ComPtr<AssemblyHostEndPoint>& endPoint) = 0;
    // A sender from CreateAssemblyPackageSender2 with the wide target, or, when the module has
    // no such entry point, from CreateAssemblyPackageSender with the target in ANSI text.
    virtual std::int32_t CreateSender(const pql::wchar* target, pql::ComPtr<AssemblyPackageSender>& sender) = 0;

protected:
    Framework() = default;
    ~Framework() = default;
};

// The loader state of the process: the module and its entry points. The module, once loaded,
// stays loaded until this object goes.
//
// Safe for concurrent callers: the load runs under a one-time initialisation, so one caller
// loads while the others wait for its outcome, and a failed load leaves it open for the next
// caller to try again. Once loaded, the entry points are only read.
class FrameworkLoader final : public Framework {
public:
    FrameworkLoader() = default;
    FrameworkLoader(const FrameworkLoader&) = delete;
    FrameworkLoader& operator=(const FrameworkLoader&) = delete;

    // The module is <shared directory>\DeploymentFramework\tqdp_host_end.dll. No shared
    // directory known counts as a module that cannot be loaded.
    Status Load() override;
    std::int32_t CreateAssemblyPackage(pql::ComPtr<IylAssembly>& assembly) override;
    std::int32_t CreateHostEndPoint(const pql::wchar* target, pql::ComPtr<AssemblyHostEndPoint>& endPoint) override;
    std::int32_t CreateSender(const pql::wchar* target, pql::ComPtr<AssemblyPackageSender>& sender) override;

    bool IsLoaded() const noexcept { return loaded_.load(std::memory_order_acquire); }

private:
    static BOOL CALLBACK LoadOnce(PINIT_ONCE once, PVOID context, PVOID* result);
    Status LoadModule();
    Status FindEntryPoints();
    // StatusFrameworkIncomplete, traced with the entry point that is missing.
    Status Missing(const char* entryPoint) const;
    // StatusOk, traced with the sender entry point found.
    Status Loaded(const char* sender) const;
    // "the framework module "PATH" (shared directory from SOURCE)", and the part in parentheses.
    pql::osdep::trace::Line& NamePath(pql::osdep::trace::Line& line) const;
    pql::osdep::trace::Line& SharedDirSource(pql::osdep::trace::Line& line) const;

    INIT_ONCE once_ = INIT_ONCE_STATIC_INIT;
    std::atomic<bool> loaded_{false};
    pql::osdep::SharedLibrary module_;
    const char* sharedDirSource_ = nullptr;  // where the shared directory came from, for the trace
    CreateAssemblyPackageFn createPackage_ = nullptr;
    CreateAssemblyHostEndPointFn createEndPoint_ = nullptr;
    CreateAssemblyPackageSender2Fn createSender2_ = nullptr;
    CreateAssemblyPackageSenderFn createSender_ = nullptr;
};

// Where the framework module lies: the shared directory joined with "DeploymentFramework" and
// "tqdp_host_end", in wide text throughout. Throws NotFound2 when no shared directory is known.
// `source`, when given, receives where the shared directory came from (osdep::GetTQSharedDir).
pql::StringBase<pql::wchar> FrameworkModulePath(const char** source = nullptr);

}  // namespace tq::quorvel::transport
