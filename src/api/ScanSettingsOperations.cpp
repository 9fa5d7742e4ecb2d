#include "api/ScanSettingsOperations.h"

#include <utility>

#include "config/CEConfigData.h"
#include "foundation/ComPtr.h"
#include "foundation/TaskMemory.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"

namespace tq::quorvel::operations {

namespace {

constexpr std::int32_t SetScanModeCommand = 8;

}  // namespace

Status SetIOScanMode(transport::Framework& framework, const pql::wchar* target, std::uint32_t mode) {
    const Status loaded = framework.Load();
    if (loaded != StatusOk) {
        return loaded;
    }
    if (target == nullptr) {
        return StatusInvalidArgument;
    }
    pql::ComPtr<IylAssembly> assembly;
    if (transport::CreatePassthroughAssembly(framework, transport::PassthroughAssemblyName(), assembly) != StatusOk) {
        return StatusAssemblyFailure;
    }
    pql::CEConfigData document;
    document.SetEngineMode(mode);
    const Status attached = transport::AttachDocument(document, assembly.Get());
    if (attached != StatusOk) {
        return attached;
    }
    return transport::SendPassthroughCommandWhileLocked(framework, target, assembly.Get(), SetScanModeCommand);
}

Status SetIOScanPeriod(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                       const pql::wchar* target, std::uint32_t period) {
    const Status loaded = framework.Load();
    if (loaded != StatusOk) {
        return loaded;
    }
    if (target == nullptr) {
        return StatusInvalidArgument;
    }
    transport::EditDocument document;
    pql::ComPtr<IylAssembly> assembly;
    bool found = false;
    Status status = transport::PrepareEdit(framework, store, refnum, transport::ConfigurationAssemblyName(),
                                           transport::PendingKind::Configuration, document, assembly, found);
    if (status != StatusOk) {
        return status;
    }
    document->document.SetCPUBasePeriod(period);
    status = refnum == 0 ? transport::AttachDocument(document->document, assembly.Get())
                         : transport::AttachEdit(*document.Get(), assembly.Get());
    if (status != StatusOk) {
        return status;
    }
    if (refnum == 0) {
        return transport::DeliverConfiguration(framework, target, assembly.Get());
    }
    if (!found) {
        status = transport::AddConfigurationAssembly(store, refnum, assembly.Get());
        if (status != StatusOk) {
            return status;
        }
    }
    transport::KeepDocument(store, refnum, transport::PendingKind::Configuration, assembly.Get(), std::move(document));
    return StatusOk;
}

Status GetIOScanProperties(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                           const pql::wchar* target, std::uint32_t* basePeriod, std::uint32_t* publishingPeriod,
                           std::uint32_t* priority, std::uint32_t* powerupMode) {
    const Status loaded = framework.Load();
    if (loaded != StatusOk) {
        return loaded;
    }
    if (target == nullptr || basePeriod == nullptr || publishingPeriod == nullptr || priority == nullptr ||
        powerupMode == nullptr) {
        return StatusInvalidArgument;
    }
    pql::CEConfigData document;
    pql::ComPtr<IylAssembly> assembly;
    bool found = false;
    const pql::StringBase<pql::wchar> name = transport::ConfigurationAssemblyName();
    Status status = transport::PrepareAssembly(framework, store, refnum, name, transport::PendingKind::Configuration,
                                               document, assembly, found);
    if (status != StatusOk) {
        return status;
    }
    // A pending assembly keeps its data: the target's configuration is fetched into an
    // assembly of its own and read over the pending document.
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
    document.GetCPUBasePeriod(basePeriod);
    document.GetNetVarPublishingPeriod(publishingPeriod);
    std::int32_t signedPriority = 0;
    if (document.GetIOScanPriority(&signedPriority) == S_OK) {
        *priority = static_cast<std::uint32_t>(signedPriority);
    }
    document.GetIOScanPowerupMode(powerupMode);
    return StatusOk;
}

}  // namespace tq::quorvel::operations
