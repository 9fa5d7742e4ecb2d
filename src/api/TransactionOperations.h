// The two operations that only touch the transaction registry.
#pragma once

#include <cstdint>

#include "api/RefnumMap.h"
#include "api/Status.h"
#include "foundation/StringBase.h"
#include "transport/Framework.h"

namespace tq::quorvel::operations {

// Opens a transaction for `target` (null: the empty string) and stores its refnum. A null
// `refnum` gives StatusInvalidArgument; any failure on the way gives StatusAssemblyFailure and
// registers nothing. Neither the framework nor the target is examined.
Status StartTransaction(RefnumMap& registry, const pql::wchar* target, std::uint32_t* refnum);

// Releases every assembly the transaction holds and frees its refnum. A refnum that names no
// open transaction gives StatusInvalidRefnum and changes nothing.
Status CancelTransaction(RefnumMap& registry, std::uint32_t refnum);

// Delivers what the transaction gathered to its target through one host end point: first the
// command list as passthrough sends, then the configuration list as deployments, each in the
// order appended; the first failure stops the delivery. The framework's load status, then
// StatusInvalidRefnum for a refnum that names no open transaction, StatusUnexpected when it
// cannot be read, StatusTargetFailure when the end point cannot be created: in these cases the
// transaction stays open. Once the end point exists the transaction ends whatever happens, its
// assemblies released and its refnum freed; the result is the first failure, else the status
// the end point reports.
Status ApplyTransaction(transport::Framework& framework, RefnumMap& registry, std::uint32_t refnum);

}  // namespace tq::quorvel::operations
