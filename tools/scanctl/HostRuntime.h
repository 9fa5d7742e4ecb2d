// scanctl is its own host: the executable exports gRORIVersion, YlVarToPQLFlex and
// DSDisposePtr, the host run-time functions that the library looks for in the executable when
// no host module was named. A host variant of scanctl is the address of a HostValue: the bytes
// of the value to force.
#pragma once

#include <cstdint>

namespace scanctl {

struct HostValue {
    const std::uint8_t* bytes;
    std::uint32_t size;
};

}  // namespace scanctl
