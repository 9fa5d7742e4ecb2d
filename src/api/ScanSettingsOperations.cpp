#include "api/ScanSettingsOperations.h"

#include "api/ConfigurationReadBack.h"
#include "api/ExportChecks.h"
#include "config/CEConfigData.h"
#include "foundation/ComPtr.h"
#include "foundation/TaskMemory.h"
#include "transport/Assemblies.h"
#include "transport/ConfigurationEdit.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"

namespace tq::quorvel::operations {

namespace {

constexpr std::int32_t SetScanModeCommand = 8;

}  // namespace

Status SetIOScanMode(transport::Framework& framework, const pql::wchar* target, std::uint32_t mode) {
    const Status refused = Checks(framework, target).Loaded().Given(target).Result();
    if (refused != StatusOk) {
        return refused;
    }
    pql::CEConfigData document;
    document.SetEngineMode(mode);
    return transport::SendNewPassthroughAssembly(framework, target, &document, SetScanModeCommand,
                                                 transport::Send::Locked);
}

Status SetIOScanPeriod(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                       const pql::wchar* target, std::uint32_t period) {
    const Status refused = Checks(framework, target).Loaded().Given(target).Result();
    if (refused != StatusOk) {
        return refused;
    }
    transport::ConfigurationEdit edit(framework, store, refnum, target, transport::EditArea::Configuration);
    const Status begun = edit.Begin();
    if (begun != StatusOk) {
        return begun;
    }
    edit.Change().SetCPUBasePeriod(period);
    return edit.Commit(
        [&](IylAssembly* assembly) { return transport::DeliverConfiguration(framework, target, assembly); });
}

Status GetIOScanProperties(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                           const pql::wchar* target, std::uint32_t* basePeriod, std::uint32_t* publishingPeriod,
                           std::uint32_t* priority, std::uint32_t* powerupMode) {
    const Status refused =
        Checks(framework, target).Loaded().Given(target, basePeriod, publishingPeriod, priority, powerupMode).Result();
    if (refused != StatusOk) {
        return refused;
    }
    pql::CEConfigData document;
    const Status status = ReadConfigurationOverPending(framework, store, refnum, target, document);
    if (status == StatusNotOnTarget) {
        return transport::Step(status, [&](transport::trace::Line& line) {
            line.Quoted(target).Text(" holds no configuration to read the scan properties from");
        });
    }
    if (status != StatusOk) {
        return status;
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
