// The status codes that every export returns: 0 for success, a negative code for failure.
// This is the one table of result values of the library; include/quorvel.h repeats it for
// host programs.
#pragma once

#include <cstdint>

namespace tq::quorvel {

using Status = std::int32_t;

// Success.
constexpr Status StatusOk = 0;
// The refnum is 0 or names no open transaction.
constexpr Status StatusInvalidRefnum = -66301;
// Creating, naming, typing, filling or reading an assembly failed; memory ran out while
// recording a transaction; no refnum is left.
constexpr Status StatusAssemblyFailure = -66302;
// Writing the configuration document as text failed.
constexpr Status StatusSerializeFailure = -66304;
// Creating the host end point or the sender failed, a send failed, or the configuration read
// back from the target was unusable.
constexpr Status StatusTargetFailure = -66305;
// A required pointer is null, a variable reference is malformed, or configured faults exist
// but no array was given.
constexpr Status StatusInvalidArgument = -66306;
// Parsing a configuration document held by a pending assembly or read from the target failed.
constexpr Status StatusParseFailure = -66310;
// An unexpected exception while reading a transaction or attaching a document, or adding a
// forced variable to the document failed.
constexpr Status StatusUnexpected = -66311;
// The local engine cannot serve the request; the operation then takes the remote route, so a
// local route never returns it.
constexpr Status StatusLocalUnavailable = -66400;
// Loading the deployment framework module failed.
constexpr Status StatusFrameworkNotLoaded = static_cast<Status>(0x80DF0006u);
// A required entry point of the deployment framework module is missing.
constexpr Status StatusFrameworkIncomplete = static_cast<Status>(0x80DF0007u);
// The target holds no assembly of the requested name (reported by the framework).
constexpr Status StatusNotOnTarget = static_cast<Status>(0x80DF0008u);

}  // namespace tq::quorvel
