// Faults of a target's scan engine: clearing the faults present (through the local engine
// first when the target is this machine, api/LocalRoute.h), and managing the list of fault
// configurations held in the target's configuration document: one added or replaced, one
// removed, the list counted or copied out.
//
// The configurable-fault operations read a target that holds no configuration as one with an
// empty list: they never return StatusNotOnTarget.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"
#include "quorvel.h"
#include "transport/Framework.h"
#include "transport/PendingAssembly.h"
#include "transport/Status.h"

namespace tq::quorvel::operations {

// Clears every fault (plain command 6), or the fault `code` (plain command 12 with a document
// holding FaultToClear). Local route first; then the framework's load status,
// StatusInvalidArgument for a null target, the statuses of building, attaching and sending.
Status ClearAllFaults(transport::Framework& framework, const pql::wchar* target);
Status ClearFault(transport::Framework& framework, const pql::wchar* target, std::int32_t code);

// Adds the fault configuration (`record` points to one ConfFault), replacing the one with the
// same code. Refnum 0: the target's configuration is read, changed and deployed twice through
// one end point (once plainly, once with its deployed text brought up to date and the results
// collected). With a refnum the change goes into the transaction's pending configuration
// assembly, or into a new one that holds the target's configuration and is appended.
// StatusInvalidArgument for a null target or record before anything else; then the framework's
// load status, StatusTargetFailure when the end point cannot be created, and the first failure
// of the read-back, the attach or the deployment.
Status AddOneConfigurableFault(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                               const pql::wchar* target, const void* record);

// Removes the fault configuration with that code, as AddOneConfigurableFault delivers. A code
// that is not configured, or a target without a configuration, gives 0 and delivers nothing.
// StatusInvalidArgument for a null target before anything else.
Status ClearOneConfigurableFault(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                                 const pql::wchar* target, std::int32_t code);

// The number of fault configurations of the target (read over the transaction's pending
// configuration when the refnum gives one, which stays as it was). StatusInvalidArgument for a
// null target or count before anything else; the framework's load status; the statuses of
// preparing and fetching; StatusTargetFailure when the configuration read back is unusable.
Status GetConfiguredFaultCount(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                               const pql::wchar* target, std::uint32_t* count);

// Copies the fault configurations, in document order, into the host's block that *handle
// refers to, as many as its count says there is room for, and sets its count to the number
// copied. The block is read through the handle again for every record. A null handle, or one
// that refers to no block, gives StatusInvalidArgument when there are configurations, else 0.
// Other statuses as GetConfiguredFaultCount.
Status GetAllConfiguredFaults(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                              const pql::wchar* target, _ConfFaultArray** handle);

}  // namespace tq::quorvel::operations
