#include "api/ConfigurationReadBack.h"

#include "foundation/ComPtr.h"
#include "foundation/TaskMemory.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"

namespace tq::quorvel {

Status ReadConfigurationOverPending(transport::Framework& framework, transport::PendingStore& store,
                                    std::uint32_t refnum, const pql::wchar* target, pql::CEConfigData& document) {
    pql::ComPtr<IylAssembly> assembly;
    bool found = false;
    const pql::StringBase<pql::wchar> name = transport::ConfigurationAssemblyName();
    Status status = transport::PrepareAssembly(framework, store, refnum, name, transport::PendingKind::Configuration,
                                               document, assembly, found);
    if (status != StatusOk) {
        return status;
    }
    if (found && transport::CreatePassthroughAssembly(framework, name, assembly) != StatusOk) {
        return StatusAssemblyFailure;
    }
    status = transport::FetchConfiguration(framework, target, name, assembly);
    if (status != StatusOk) {
        return status;
    }
    pql::TaskMemoryBlock data;
    std::uint32_t size = 0;
    if (assembly->GetData(data.Put(), &size) < 0 || document.ReadXml(data.Get(), size) < 0) {
        return StatusTargetFailure;
    }
    return StatusOk;
}

}  // namespace tq::quorvel
