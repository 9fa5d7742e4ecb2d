// The host library (quorvel_host.h) as scanctl names it: documents read by the library's
// reader, the plan of a desired state, and what the framework of this process says.
#pragma once

#include "quorvel_host.h"

namespace scanctl {

using tq::quorvel::host::Change;
using tq::quorvel::host::ChangeLine;
using tq::quorvel::host::Document;
using tq::quorvel::host::DocumentCheck;
using tq::quorvel::host::ExportOf;
using tq::quorvel::host::Finding;
using tq::quorvel::host::FixedDifference;
using tq::quorvel::host::MaxFindings;
using tq::quorvel::host::PlanChanges;
using tq::quorvel::host::TargetPlan;

using tq::quorvel::host::FindStandIn;
using tq::quorvel::host::FrameworkHint;
using tq::quorvel::host::IsStandIn;
using tq::quorvel::host::LoadFailure;
using tq::quorvel::host::PassthroughAssembly;
using tq::quorvel::host::StandInStatus;
using tq::quorvel::host::StoreFolder;
using tq::quorvel::host::SystemError;

}  // namespace scanctl
