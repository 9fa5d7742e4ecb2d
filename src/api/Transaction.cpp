/*
 * Drops a transaction's pending assemblies by assigning empty lists, keeping its target.
 */
#include "api/Transaction.h"

namespace tq::quorvel {

void ReleaseAssemblies(Transaction& transaction) noexcept {
    transaction.configurations = PendingList();
    transaction.commands = PendingList();
}

}  // namespace tq::quorvel
