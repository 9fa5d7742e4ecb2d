#include "Framework.h"

#include <windows.h>

#include "Modules.h"
#include "ScanCtl.h"
#include "osdep/PathRules.h"
#include "osdep/SharedDir.h"
#include "foundation/TaskMemory.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"
#include "transport/Framework.h"

namespace scanctl {

namespace {

namespace transport = tq::quorvel::transport;
using tq::pql::StringBase;
using tq::pql::wchar;

// The module's path with its extension, or empty when no shared directory is known.
std::wstring ModulePath() {
    try {
        const StringBase<wchar> path = transport::FrameworkModulePath();
        return std::wstring(reinterpret_cast<const wchar_t*>(path.CStr()), path.Size()) + L".dll";
    } catch (const std::exception&) {
        return {};
    }
}

// The loader takes the framework's own imports from beside it (the stand-in's runtime DLLs lie
// there), so scanctl, linked statically, needs none of them itself.
tq::quorvel::transport::FrameworkLoader& LoadedFramework() {
    static tq::quorvel::transport::FrameworkLoader loader;
    const qv_status status = loader.Load();
    if (status != QV_STATUS_OK) throw StatusError(status);
    return loader;
}

tq::pql::ComPtr<IylAssembly> NewAssembly() {
    tq::pql::ComPtr<IylAssembly> assembly;
    const std::int32_t result = LoadedFramework().CreateAssemblyPackage(assembly);
    if (result < 0 || !assembly) throw StatusError(QV_STATUS_ASSEMBLY_FAILURE);
    return assembly;
}

}  // namespace

void LoadFramework() { LoadedFramework(); }

tq::pql::ComPtr<IylAssembly> CreatePassthroughAssembly(const std::vector<std::uint8_t>& bytes) {
    namespace transport = tq::quorvel::transport;
    tq::pql::ComPtr<IylAssembly> assembly = NewAssembly();
    if (assembly->SetName(transport::PassthroughAssemblyName().CStr()) < 0 ||
        assembly->SetTypeId(transport::PassthroughTypeId) < 0 ||
        assembly->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size())) < 0) {
        throw StatusError(QV_STATUS_ASSEMBLY_FAILURE);
    }
    return assembly;
}

std::vector<std::uint8_t> FetchConfigurationData(const std::u16string& target) {
    namespace transport = tq::quorvel::transport;
    tq::pql::ComPtr<IylAssembly> assembly = NewAssembly();
    const qv_status status =
        transport::FetchConfiguration(LoadedFramework(), reinterpret_cast<const tq::pql::wchar*>(target.c_str()),
                                      transport::ConfigurationAssemblyName(), assembly);
    if (status != QV_STATUS_OK) throw StatusError(status);
    void* data = nullptr;
    std::uint32_t size = 0;
    if (assembly->GetData(&data, &size) < 0) throw StatusError(QV_STATUS_ASSEMBLY_FAILURE);
    tq::pql::TaskMemoryBlock owner(data);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + (bytes != nullptr ? size : 0));
}

namespace {

const char* const RegistryValue =
    "the registry value TQSHAREDDIR of HKLM\\Software\\Corvane\\Common\\Installer (32-bit view)";

// Why the module at `path` does not load in this process: a trial load by the library's rule.
std::string WhyNotLoaded(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return "there is no such file";
    const tq::pql::UniqueModule trial(
        tq::pql::osdep::LoadFromOwnFolder(StringBase<wchar>(reinterpret_cast<const wchar*>(path.c_str()))));
    const DWORD error = GetLastError();
    if (trial) return "it loads now: it may have been added or changed since the library tried";
    return LoadFailure(path, error);
}

}  // namespace

std::string FrameworkHint(qv_status status) {
    std::string shared;
    try {
        const StringBase<wchar> folder = tq::pql::osdep::GetTQSharedDir();
        shared = Narrow(std::wstring(reinterpret_cast<const wchar_t*>(folder.CStr()), folder.Size()));
    } catch (const std::exception&) {
        return std::string("no shared directory is known: set ") + RegistryValue +
               " to the folder that holds DeploymentFramework\\tqdp_host_end.dll";
    }
    const std::wstring path = ModulePath();
    const std::string where = "the deployment framework is looked for at " + Narrow(path) + " (shared directory " +
                              shared + ", from " + RegistryValue + " or its defaults)";
    if (!tq::pql::osdep::IsAbsolutePath(StringBase<wchar>(reinterpret_cast<const wchar*>(path.c_str())))) {
        return where + ", which is not a full path";
    }
    if (status == QV_STATUS_FRAMEWORK_INCOMPLETE) {
        return where +
               "; that module lacks one of the entry points CreateAssemblyPackage, "
               "CreateAssemblyHostEndPoint, CreateAssemblyPackageSender2 or CreateAssemblyPackageSender";
    }
    return where + "; " + WhyNotLoaded(path);
}

bool IsStandIn() {
    const HMODULE module = GetModuleHandleW(L"tqdp_host_end.dll");
    return module != nullptr && GetProcAddress(module, "SimReset") != nullptr;
}

// The stand-in answers through its export SimStatusText (int32 status, const char** name,
// const char** meaning; cdecl): 1 for a status it reports. Its texts live as long as the
// module, which stays loaded.
bool FindStandIn(qv_status status, StandInStatus& found) {
    using StatusTextFn = std::int32_t(__cdecl*)(std::int32_t, const char**, const char**);
    const HMODULE module = GetModuleHandleW(L"tqdp_host_end.dll");
    const auto text =
        module != nullptr
            ? reinterpret_cast<StatusTextFn>(reinterpret_cast<void*>(GetProcAddress(module, "SimStatusText")))
            : nullptr;
    return text != nullptr && text(status, &found.name, &found.meaning) == 1 && found.name != nullptr &&
           found.meaning != nullptr;
}

std::string StoreFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"QUORVEL_SIM_STORE", buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? Narrow(std::wstring(buffer, n)) : std::string();
}

}  // namespace scanctl
