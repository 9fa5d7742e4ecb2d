// Setting and reading the I/O scan settings of a target's scan engine.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"
#include "transport/Framework.h"
#include "transport/PendingAssembly.h"
#include "transport/Status.h"

namespace tq::quorvel::operations {

// Sends a document holding only IOScanMode = mode as a locked passthrough command (8).
// Framework load status first, then StatusInvalidArgument for a null target,
// StatusAssemblyFailure when the assembly cannot be built, AttachDocument's status, the
// locked send's status.
Status SetIOScanMode(transport::Framework& framework, const pql::wchar* target, std::uint32_t mode);

// Sets CPUBasePeriod: without a refnum deployed at once in a document of its own; with one
// written into the transaction's pending configuration assembly, or into a new one appended to
// it (the target is then only checked for null: the transaction's own target receives it).
Status SetIOScanPeriod(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                       const pql::wchar* target, std::uint32_t period);

// Reads the target's configuration (merged over the transaction's pending configuration when a
// refnum gives one, which stays as it was) and writes the base period, publishing period,
// priority and power-up mode that it holds; outputs of absent settings keep their values, and a
// failed read writes none.
Status GetIOScanProperties(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                           const pql::wchar* target, std::uint32_t* basePeriod, std::uint32_t* publishingPeriod,
                           std::uint32_t* priority, std::uint32_t* powerupMode);

}  // namespace tq::quorvel::operations
