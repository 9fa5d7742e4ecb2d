// The kinds of assembly this library sends, with their names and type identifiers, and the byte
// order of the lock identifier.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"
#include "foundation/Win32.h"

namespace tq::quorvel::transport {

// Type of passthrough, forcing and configuration assemblies: D644A961-3259-4257-A643-C3899132156F.
extern const GUID PassthroughTypeId;
// Type of the utility assembly that carries the lock identifier:
// 2C03DE99-3D36-4ECC-B1DB-B8A949D3CD28.
extern const GUID UtilityTypeId;
// The GUID whose registry text names the configuration assembly:
// D532FE0C-786E-4EFA-BE34-0CC1692B653A.
extern const GUID ConfigurationAssemblyId;

// "{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_Passthrough"
pql::StringBase<pql::wchar> PassthroughAssemblyName();
// "{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_ForceVariables"
pql::StringBase<pql::wchar> ForcingAssemblyName();
// "Utility Assembly"
pql::StringBase<pql::wchar> UtilityAssemblyName();
// The registry text of ConfigurationAssemblyId, formatted from its value.
pql::StringBase<pql::wchar> ConfigurationAssemblyName();
// "Industrial", the kind of every host end point.
pql::StringBase<pql::wchar> EndPointKind();

// Command numbers of the lock request and release, and the mode of every deployment.
constexpr std::int32_t LockRequestCommand = 10;
constexpr std::int32_t LockReleaseCommand = 11;
constexpr std::int32_t DeployMode = 2;
// Command number of the forcing assembly's forced variables.
constexpr std::int32_t ForceVariablesCommand = 9;

// The GUID in network byte order: its 32-bit field and its two 16-bit fields stored
// big-endian, its last eight bytes as they are.
GUID ToNetworkOrder(const GUID& guid) noexcept;
// The inverse: a GUID whose bytes are in network order, read back into the host's fields.
GUID ToHostOrder(const GUID& networkOrder) noexcept;

}  // namespace tq::quorvel::transport
