// What a host says about the framework of its process: where it was looked for and why it did
// not load, and, when it is the stand-in, the stand-in's names of its statuses.
#include <windows.h>

#include "foundation/ModuleCalls.h"
#include "host/HostText.h"
#include "osdep/PathRules.h"
#include "osdep/SharedDir.h"
#include "osdep/SharedLibrary.h"
#include "quorvel_host.h"
#include "transport/Framework.h"

namespace tq::quorvel::host {

namespace {

using pql::StringBase;
using pql::wchar;

const char* const RegistryValue =
    "the registry value TQSHAREDDIR of HKLM\\Software\\Corvane\\Common\\Installer (32-bit view)";

std::wstring WideOf(const StringBase<wchar>& text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.CStr()), text.Size());
}

// The module's path with its extension, or empty when no shared directory is known.
std::wstring ModulePath() {
    try {
        return WideOf(transport::FrameworkModulePath()) + L".dll";
    } catch (const std::exception&) {
        return {};
    }
}

// Why the module at `path` does not load in this process: a trial load by the library's rule.
std::string WhyNotLoaded(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return "there is no such file";
    const pql::UniqueModule trial(
        pql::osdep::LoadFromOwnFolder(StringBase<wchar>(reinterpret_cast<const wchar*>(path.c_str()))));
    const DWORD error = GetLastError();
    if (trial) return "it loads now: it may have been added or changed since the library tried";
    return LoadFailure(path, error);
}

std::string Hint(qv_status status) {
    std::string shared;
    try {
        shared = Narrow(WideOf(pql::osdep::GetTQSharedDir()));
    } catch (const std::exception&) {
        return std::string("no shared directory is known: set ") + RegistryValue +
               " to the folder that holds DeploymentFramework\\tqdp_host_end.dll";
    }
    const std::wstring path = ModulePath();
    const std::string where = "the deployment framework is looked for at " + Narrow(path) + " (shared directory " +
                              shared + ", from " + RegistryValue + " or its defaults)";
    if (!pql::osdep::IsAbsolutePath(StringBase<wchar>(reinterpret_cast<const wchar*>(path.c_str())))) {
        return where + ", which is not a full path";
    }
    if (status == QV_STATUS_FRAMEWORK_INCOMPLETE) {
        return where +
               "; that module lacks one of the entry points CreateAssemblyPackage, "
               "CreateAssemblyHostEndPoint, CreateAssemblyPackageSender2 or CreateAssemblyPackageSender";
    }
    return where + "; " + WhyNotLoaded(path);
}

HMODULE LoadedFramework() { return GetModuleHandleW(L"tqdp_host_end.dll"); }

}  // namespace

std::string FrameworkHint(qv_status status) {
    try {
        return Hint(status);
    } catch (const std::exception&) {
        return {};
    }
}

bool IsStandIn() {
    const HMODULE module = LoadedFramework();
    return module != nullptr && GetProcAddress(module, "SimReset") != nullptr;
}

bool FindStandIn(qv_status status, StandInStatus& found) {
    const HMODULE module = LoadedFramework();
    const auto text =
        module != nullptr
            ? reinterpret_cast<SimStatusTextFn>(reinterpret_cast<void*>(GetProcAddress(module, "SimStatusText")))
            : nullptr;
    return text != nullptr && text(status, &found.name, &found.meaning) == 1 && found.name != nullptr &&
           found.meaning != nullptr;
}

std::string StoreFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"QUORVEL_SIM_STORE", buffer, MAX_PATH);
    try {
        return n > 0 && n < MAX_PATH ? Narrow(std::wstring(buffer, n)) : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace tq::quorvel::host
