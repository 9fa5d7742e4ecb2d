// The local route of the forcing and fault-clearing operations: when the target names this
// machine, the request goes straight to the local scan engine, and only when the engine cannot
// serve it does the operation take its remote route through the deployment framework.
#pragma once

#include <cstdint>

#include "api/Status.h"
#include "foundation/StringBase.h"

namespace tq::quorvel::local {

// What the local route decided: done with `status` (0, or the code of what the engine threw),
// or hand over to the remote route, which then runs from its first step.
struct Outcome {
    bool done;
    Status status;
};

// Each call first asks whether the target (null: the empty name, never local) denotes this
// machine; when it does not, the route hands over. A failure of that question itself (memory
// exhaustion, a refused text conversion) ends the operation with StatusAssemblyFailure. An
// exception from the engine ends it with its code (the hierarchy's own code, 2 for memory
// exhaustion, E_FAIL for any other standard exception), except the local-unavailable code,
// which hands over.

// Variable manager: enable or disable forcing.
Outcome EnableForcing(const pql::wchar* target, bool enable);
// Variable manager: force the variable at `path` on `host` (value null and 0 for none).
Outcome ForceVariable(const pql::StringBase<pql::wchar>& host, const pql::StringBase<pql::wchar>& path, bool force,
                      const void* value, std::uint32_t size);
// Variable manager: release every forced variable.
Outcome ClearAllForces(const pql::wchar* target);
// Engine's fault handler: clear every fault, or the fault `code`; the handler's answer is not
// looked at.
Outcome ClearAllFaults(const pql::wchar* target);
Outcome ClearFault(const pql::wchar* target, std::int32_t code);

}  // namespace tq::quorvel::local
