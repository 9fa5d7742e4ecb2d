// The deployment framework in scanctl's process, for the commands that build or fetch
// assemblies themselves (send, doc fetch). It is the module that the registry names, loaded by
// the rules a host follows; quorvel.dll loads the same module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ComPtr.h"
#include "quorvel.h"
#include "transport/DeploymentFramework.h"

namespace scanctl {

// Loads the framework in this process, before threads that fetch through it start. Throws
// StatusError.
void LoadFramework();
// A passthrough assembly holding `bytes`. Throws StatusError when the framework cannot be
// loaded or the assembly cannot be built.
tq::pql::ComPtr<IylAssembly> CreatePassthroughAssembly(const std::vector<std::uint8_t>& bytes);
// The data of the target's configuration assembly. Throws StatusError.
std::vector<std::uint8_t> FetchConfigurationData(const std::u16string& target);

// What stands behind StatusFrameworkNotLoaded or StatusFrameworkIncomplete: the registry value,
// the module looked for and why it did not load.
std::string FrameworkHint(qv_status status);
// Whether the framework loaded in this process is the stand-in (it has the stand-in's control
// exports).
bool IsStandIn();
// The stand-in's own name and meaning of a status that it reports, when the loaded framework is
// the stand-in; false for another status or framework.
struct StandInStatus {
    const char* name = nullptr;
    const char* meaning = nullptr;
};
bool FindStandIn(qv_status status, StandInStatus& found);
// The folder that QUORVEL_SIM_STORE names for the stand-in's controllers, or empty.
std::string StoreFolder();

}  // namespace scanctl
