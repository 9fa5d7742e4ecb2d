// Each export checks nothing itself: it hands its arguments to its operation inside the
// export guard.
#include "api/Exports.h"

#include "api/ExportGuard.h"
#include "api/RefnumMap.h"
#include "api/TransactionOperations.h"

namespace tq::quorvel {

Status StartTransaction(const pql::wchar* target, std::uint32_t* refnum) {
    return GuardExport([&] { return operations::StartTransaction(TransactionRegistry(), target, refnum); });
}

Status CancelTransaction(std::uint32_t refnum) {
    return GuardExport([&] { return operations::CancelTransaction(TransactionRegistry(), refnum); });
}

}  // namespace tq::quorvel

extern "C" void SetRORIModuleHook() {}
