// Commands sent to a target's scan engine as passthrough assemblies: the caller's own, and the
// request to update the automatically published variables.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"
#include "transport/DeploymentFramework.h"
#include "transport/Framework.h"
#include "transport/Status.h"

namespace tq::quorvel::operations {

// The caller's assembly and command, sent plainly or under the target's lock (the statuses of
// transport/Delivery.h). A null assembly gives StatusInvalidArgument; the assembly gains or
// loses no reference.
Status SendPassthroughCommand(transport::Framework& framework, const pql::wchar* target, IylAssembly* assembly,
                              std::int32_t command);
Status SendPassthroughCommandWhileLocked(transport::Framework& framework, const pql::wchar* target,
                                         IylAssembly* assembly, std::int32_t command);

// Sends a passthrough assembly without data as the locked command 7. Framework load status
// first, then StatusInvalidArgument for a null target, StatusAssemblyFailure when the assembly
// cannot be built, the locked send's status.
Status UpdateAutoPublishedVariables(transport::Framework& framework, const pql::wchar* target);

}  // namespace tq::quorvel::operations
