// Assemblies left in an open transaction until it is applied, and the store through which the
// assembly helpers reach the lists of open transactions.
#pragma once

#include <cstdint>

#include "foundation/ComPtr.h"
#include "foundation/TaskList.h"
#include "transport/DeploymentFramework.h"

namespace tq::quorvel {

// One assembly held by a transaction. The entry owns one counted reference to the assembly,
// released when the entry goes.
struct PendingAssembly {
    pql::ComPtr<IylAssembly> assembly;
    std::int32_t command;
};

// Growable array of pending assemblies in task memory (0, 1, 3, 7, ... entries).
using PendingList = pql::TaskList<PendingAssembly>;

namespace transport {

// The two lists of a transaction.
enum class PendingKind {
    Configuration,  // configuration assemblies, deployed through the host end point
    Command,        // forcing assemblies, sent as passthrough commands
};

// The open transactions as the assembly helpers see them: one list by refnum and kind.
class PendingStore {
public:
    // The list of the open transaction `refnum`. Throws NullRefnum for 0 and InvalidRefnum for
    // a refnum that names no open transaction. The reference is valid until the next change of
    // the set of open transactions.
    virtual PendingList& Pending(std::uint32_t refnum, PendingKind kind) = 0;

protected:
    constexpr PendingStore() noexcept = default;
    ~PendingStore() = default;
};

}  // namespace transport
}  // namespace tq::quorvel
