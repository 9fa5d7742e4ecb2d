#include "api/TransactionOperations.h"

#include <exception>

#include "foundation/Exceptions.h"

namespace tq::quorvel::operations {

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
    ReleaseAssemblies(registry.At(slot));
    registry.Remove(refnum);
    return StatusOk;
}

}  // namespace tq::quorvel::operations
