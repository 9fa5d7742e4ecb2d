// Each export checks nothing itself: it hands its arguments to its operation inside the
// export guard.
#include "api/Exports.h"

#include "api/ExportGuard.h"
#include "api/LibraryState.h"
#include "api/PassthroughOperations.h"
#include "api/RefnumMap.h"
#include "api/ScanSettingsOperations.h"
#include "api/TransactionOperations.h"
#include "foundation/HostBinding.h"

namespace tq::quorvel {

Status StartTransaction(const pql::wchar* target, std::uint32_t* refnum) {
    return GuardExport([&] { return operations::StartTransaction(TransactionRegistry(), target, refnum); });
}

Status CancelTransaction(std::uint32_t refnum) {
    return GuardExport([&] { return operations::CancelTransaction(TransactionRegistry(), refnum); });
}

Status ApplyTransaction(std::uint32_t refnum) {
    return GuardExport(
        [&] { return operations::ApplyTransaction(DeploymentFramework(), TransactionRegistry(), refnum); });
}

Status SetIOScanMode(const pql::wchar* target, _ylceEngineMode mode) {
    return GuardExport(
        [&] { return operations::SetIOScanMode(DeploymentFramework(), target, static_cast<std::uint32_t>(mode)); });
}

Status SetIOScanPeriod(std::uint32_t refnum, const pql::wchar* target, std::uint32_t period) {
    return GuardExport([&] {
        return operations::SetIOScanPeriod(DeploymentFramework(), TransactionRegistry(), refnum, target, period);
    });
}

Status GetIOScanProperties(std::uint32_t refnum, const pql::wchar* target, std::uint32_t* basePeriod,
                           std::uint32_t* publishingPeriod, std::uint32_t* priority, std::uint32_t* powerupMode) {
    return GuardExport([&] {
        return operations::GetIOScanProperties(DeploymentFramework(), TransactionRegistry(), refnum, target, basePeriod,
                                               publishingPeriod, priority, powerupMode);
    });
}

Status UpdateAutoPublishedVariables(const pql::wchar* target) {
    return GuardExport([&] { return operations::UpdateAutoPublishedVariables(DeploymentFramework(), target); });
}

Status SendPassthroughCommand(const pql::wchar* target, IylAssembly* assembly, std::int32_t command) {
    return GuardExport(
        [&] { return operations::SendPassthroughCommand(DeploymentFramework(), target, assembly, command); });
}

Status SendPassthroughCommandWhileLocked(const pql::wchar* target, IylAssembly* assembly, std::int32_t command) {
    return GuardExport([&] {
        return operations::SendPassthroughCommandWhileLocked(DeploymentFramework(), target, assembly, command);
    });
}

}  // namespace tq::quorvel

// The host-binding exports (quorvel.h declares them). The hook is one function exported under
// two names; it stays a real call that does nothing (noipa), so that a tool watching it sees
// every call of the setters.
extern "C" __attribute__((noipa)) void SetRORIModuleHook(void*) {}

extern "C" void SetRORIModule(void* module) {
    tq::pql::host::SetHostModule(static_cast<HMODULE>(module));
    SetRORIModuleHook(module);
}

extern "C" void SetYLRTTLSIndex(std::int32_t index) {
    tq::pql::host::SetHostTlsIndex(index);
    // SetYLRTTLSIndexHook is the same function as SetRORIModuleHook.
    SetRORIModuleHook(reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
}
