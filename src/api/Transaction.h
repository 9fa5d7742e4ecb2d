// The record of one open transaction: the assemblies it will deliver and its target.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"
#include "transport/PendingAssembly.h"

namespace tq::quorvel {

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
