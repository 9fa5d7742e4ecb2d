// The exported functions of the library, under their namespaced (decorated) names. The
// plain-named exports of quorvel.def are second names of the same functions.
#pragma once

#include <cstdint>

#include "api/Status.h"
#include "foundation/StringBase.h"

namespace tq::quorvel {

Status StartTransaction(const pql::wchar* target, std::uint32_t* refnum);
Status CancelTransaction(std::uint32_t refnum);

}  // namespace tq::quorvel

// The host-binding exports (SetRORIModule, SetYLRTTLSIndex and their hooks) are declared by
// the public header, quorvel.h.
