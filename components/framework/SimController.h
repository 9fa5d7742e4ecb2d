// The rules of a simulated controller: what a deploy, a send and a fetch do to it. Each rule
// checks what it receives on its own terms (zlib's CRC-32, Expat) and answers a status.
#pragma once

#include <cstdint>
#include <string>

#include "SimModel.h"
#include "SimState.h"

namespace tq::sim {

// The assembly as handed to the controller.
struct AssemblyView {
    std::u16string name;
    Bytes typeId;
    Bytes data;
    std::u16string checksumText;
    std::u16string deployedText;
};

// The configuration assembly's name, written in registry form.
const std::u16string& ConfigurationAssemblyName();
bool IsUtilityType(const Bytes& typeId);
// The checksum text a document must carry: its CRC-32 as unsigned decimal text.
std::u16string ChecksumText(const Bytes& data);

// Deploy with `mode`: 0 or a status of the simulator; `changed` tells whether to store.
std::int32_t DeployTo(Controller& controller, const AssemblyView& assembly, std::int32_t mode, bool& changed);

// Send of `command` under `conversation`: 0 or a status; a lock grant fills `reply`.
std::int32_t SendTo(Controller& controller, const TargetSettings& settings, const AssemblyView& assembly,
                    std::int32_t command, const GUID& conversation, Bytes& reply, bool& hasReply, bool& changed);

// The deployed assembly of that name, or null.
const DeployedAssembly* FindDeployedIn(const Controller& controller, const std::u16string& name);

}  // namespace tq::sim
