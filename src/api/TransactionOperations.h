// The two operations that only touch the transaction registry.
#pragma once

#include <cstdint>

#include "api/RefnumMap.h"
#include "api/Status.h"
#include "foundation/StringBase.h"

namespace tq::quorvel::operations {

// Opens a transaction for `target` (null: the empty string) and stores its refnum. A null
// `refnum` gives StatusInvalidArgument; any failure on the way gives StatusAssemblyFailure and
// registers nothing. Neither the framework nor the target is examined.
Status StartTransaction(RefnumMap& registry, const pql::wchar* target, std::uint32_t* refnum);

// Releases every assembly the transaction holds and frees its refnum. A refnum that names no
// open transaction gives StatusInvalidRefnum and changes nothing.
Status CancelTransaction(RefnumMap& registry, std::uint32_t refnum);

}  // namespace tq::quorvel::operations
