// The deployment framework in scanctl's process, for the commands that build or fetch
// assemblies themselves (send, doc fetch, plan, apply): the host library's (quorvel_host.h),
// with its failures thrown as StatusError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvel.h"
#include "quorvel_host.h"

namespace scanctl {

using tq::quorvel::host::FindStandIn;
using tq::quorvel::host::FrameworkHint;
using tq::quorvel::host::IsStandIn;
using tq::quorvel::host::PassthroughAssembly;
using tq::quorvel::host::StandInStatus;
using tq::quorvel::host::StoreFolder;

// Loads the framework in this process, before threads that fetch through it start. Throws
// StatusError.
void LoadFramework();
// The data of the target's configuration assembly. Throws StatusError.
std::vector<std::uint8_t> FetchConfigurationData(const std::u16string& target);

}  // namespace scanctl
