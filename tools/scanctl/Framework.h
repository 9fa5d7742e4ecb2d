// The deployment framework in scanctl's process, for the commands that build or fetch
// assemblies themselves (send, doc fetch, plan, apply): the host library's (quorvel_host.h),
// with its failures thrown as StatusError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Host.h"
#include "quorvel.h"

namespace scanctl {

// Loads the framework in this process, before threads that fetch through it start. Throws
// StatusError.
void LoadFramework();
// The data of the target's configuration assembly. Throws StatusError.
std::vector<std::uint8_t> FetchConfigurationData(const std::u16string& target);

}  // namespace scanctl
