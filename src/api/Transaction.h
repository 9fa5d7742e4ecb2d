// The record of one open transaction: the assemblies it will deliver and its target.
#pragma once

#include <cstdint>

#include "foundation/ComPtr.h"
#include "foundation/StringBase.h"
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

struct Transaction {
    // Configuration assemblies to deploy through the target's host end point (command 2).
    PendingList configurations;
    // Forcing assemblies to send as passthrough commands, each with its command number.
    PendingList commands;
    // The target given when the transaction was started (empty for a null target).
    pql::StringBase<pql::wchar> target;
};

// Releases the assemblies of the configuration list, then those of the command list.
void ReleaseAssemblies(Transaction& transaction) noexcept;

}  // namespace tq::quorvel
