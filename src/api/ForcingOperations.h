// Forcing I/O variables on a target: forcing switched on or off, one variable forced or
// released, every force released. A target on this machine is asked through the local engine
// first (api/LocalRoute.h); otherwise, or when the engine cannot serve it, the change travels
// as a forcing or passthrough assembly under the target's lock, or, inside a transaction, as an
// entry of its command list.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"
#include "transport/Framework.h"
#include "transport/PendingAssembly.h"
#include "transport/Status.h"

namespace tq::quorvel::operations {

// Splits `\\host\path` into its host and path (characters before the two backslashes are
// ignored); a reference without two consecutive backslashes is a bare path on "localhost".
// StatusInvalidArgument when no backslash follows the host, StatusAssemblyFailure when memory
// runs out.
Status SplitVariableReference(const pql::StringBase<pql::wchar>& reference, pql::StringBase<pql::wchar>& host,
                              pql::StringBase<pql::wchar>& path);

// Sends a document holding ForcingEnabled as the locked command 10 (refnum 0), or appends it
// as a new forcing assembly with command 10 to the transaction's command list. Local route
// first (refnum 0 only); then the framework's load status, StatusInvalidArgument for a null
// target, the statuses of building, attaching, sending or appending.
Status EnableForcing(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                     const pql::wchar* target, bool enable);

// Forces (or releases) the variable of the reference, with a copy of the value's bytes when
// `value` is non-null and `size` non-zero. Refnum 0 sends it as the locked command 9 to the host
// of the reference; a refnum adds it to the forcing assembly that starts the transaction's
// command list, or appends a new one with command 9 (the reference's host is then not used).
// StatusInvalidArgument for a null or malformed reference before anything else; the local
// route (refnum 0 only); the framework's load status; StatusUnexpected when the variable
// cannot be put into the document (an empty path among others); the statuses of building,
// attaching, sending or appending.
Status ForceVariable(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                     const pql::wchar* reference, bool force, const void* value, std::uint32_t size);

// Releases every forced variable: the locked command 11 on a passthrough assembly without data.
// Local route first; then the framework's load status, StatusInvalidArgument for a null
// target, StatusAssemblyFailure, the locked send's status.
Status ClearAllForces(transport::Framework& framework, const pql::wchar* target);

// ForceVariable with the value of a host variant: when `force` is non-zero the word at
// `hostValue` is flattened by the host (a non-zero result of the host is returned at once,
// nothing else runs; a null `hostValue` gives StatusInvalidArgument); the variable is forced
// exactly when `force` is 1, else released with the value attached; the host's block is then
// given back to the host, also when there is none.
Status ForceVariableFromHost(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                             const pql::wchar* reference, std::int32_t force, const std::uintptr_t* hostValue);

}  // namespace tq::quorvel::operations
