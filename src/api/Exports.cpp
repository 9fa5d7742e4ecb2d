// Each export checks nothing itself: it hands its arguments to its operation inside the
// export guard.
#include "api/Exports.h"

#include "api/ExportGuard.h"
#include "api/RefnumMap.h"
#include "api/TransactionOperations.h"
#include "foundation/HostBinding.h"

namespace tq::quorvel {

Status StartTransaction(const pql::wchar* target, std::uint32_t* refnum) {
    return GuardExport([&] { return operations::StartTransaction(TransactionRegistry(), target, refnum); });
}

Status CancelTransaction(std::uint32_t refnum) {
    return GuardExport([&] { return operations::CancelTransaction(TransactionRegistry(), refnum); });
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
