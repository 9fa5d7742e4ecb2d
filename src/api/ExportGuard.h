// The boundary of every export: the operation runs inside it and no exception reaches the
// host. An exception that the operation itself does not turn into a status (memory exhaustion
// in a string or document operation, for instance) is reported as StatusAssemblyFailure, the
// code the transaction operations use for the same condition.
#pragma once

#include <exception>

#include "api/Status.h"
#include "transport/TraceSteps.h"

namespace tq::quorvel {

template <class Operation>
Status GuardExport(Operation&& operation) noexcept {
    try {
        return operation();
    } catch (const std::exception& e) {
        return transport::Step(StatusAssemblyFailure, [&](transport::trace::Line& line) {
            line.Text("an exception reached the export: ").Quoted(e.what());
        });
    } catch (...) {
        return transport::Step(StatusAssemblyFailure, [](transport::trace::Line& line) {
            line.Text("an exception of unknown type reached the export");
        });
    }
}

}  // namespace tq::quorvel
