// The boundary of every export: the operation runs inside it and no exception reaches the
// host. An exception that the operation itself does not turn into a status (memory exhaustion
// in a string or document operation, for instance) is reported as StatusAssemblyFailure, the
// code the transaction operations use for the same condition.
#pragma once

#include "api/Status.h"

namespace tq::quorvel {

template <class Operation>
Status GuardExport(Operation&& operation) noexcept {
    try {
        return operation();
    } catch (...) {
        return StatusAssemblyFailure;
    }
}

}  // namespace tq::quorvel
