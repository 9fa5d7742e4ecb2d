#include "api/TransactionOperations.h"

#include <exception>

#include "foundation/Exceptions.h"
#include "transport/DeploymentFramework.h"

namespace tq::quorvel::operations {

namespace {

void ReleaseAll(const PendingList& list) noexcept {
    for (const PendingAssembly& entry : list) {
        entry.assembly->Release();
    }
}

}  // namespace

Status StartTransaction(RefnumMap& registry, const pql::wchar* target, std::uint32_t* refnum) {
    if (refnum == nullptr) {
        return StatusInvalidArgument;
    }
    try {
        *refnum = registry.Insert(Transaction{{}, {}, pql::StringBase<pql::wchar>(target)});
        return StatusOk;
    } catch (const std::exception&) {
        return StatusAssemblyFailure;
    }
}

Status CancelTransaction(RefnumMap& registry, std::uint32_t refnum) {
    std::uint32_t slot;
    try {
        slot = registry.Lookup(refnum);
    } catch (const pql::exception::InvalidRefnum&) {
        return StatusInvalidRefnum;
    }
    Transaction& transaction = registry.At(slot);
    ReleaseAll(transaction.configurations);
    ReleaseAll(transaction.commands);
    registry.Remove(refnum);
    return StatusOk;
}

}  // namespace tq::quorvel::operations
