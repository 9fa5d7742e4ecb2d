#include "Framework.h"

#include "ScanCtl.h"
#include "foundation/TaskMemory.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"
#include "transport/Framework.h"

namespace scanctl {

namespace {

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

}  // namespace scanctl
