// The exported functions of the library, under their namespaced (decorated) names. The
// plain-named exports of quorvel.def are second names of the same functions, but for
// _EnableForcingW and _ForceVariableW, which have bodies of their own (Exports.cpp; quorvel.h
// declares them).
#pragma once

#include <cstdint>

#include "api/Status.h"
#include "quorvel.h"
#include "foundation/StringBase.h"
#include "transport/DeploymentFramework.h"

// The host's scan-engine mode: a 32-bit value that the library passes on without reading it.
enum _ylceEngineMode : std::int32_t {};

namespace tq::quorvel {

Status StartTransaction(const pql::wchar* target, std::uint32_t* refnum);
Status CancelTransaction(std::uint32_t refnum);
Status ApplyTransaction(std::uint32_t refnum);

Status SetIOScanMode(const pql::wchar* target, _ylceEngineMode mode);
Status SetIOScanPeriod(std::uint32_t refnum, const pql::wchar* target, std::uint32_t period);
Status GetIOScanProperties(std::uint32_t refnum, const pql::wchar* target, std::uint32_t* basePeriod,
                           std::uint32_t* publishingPeriod, std::uint32_t* priority, std::uint32_t* powerupMode);

Status EnableForcing(std::uint32_t refnum, const pql::wchar* target, bool enable);
Status ForceVariable(std::uint32_t refnum, const pql::wchar* reference, bool force, const void* value,
                     std::uint32_t size);
Status ClearAllForces(const pql::wchar* target);

Status ClearAllFaults(const pql::wchar* target);
Status ClearFault(const pql::wchar* target, std::int32_t code);
Status AddOneConfigurableFault(std::uint32_t refnum, const pql::wchar* target, void* record);
Status ClearOneConfigurableFault(std::uint32_t refnum, const pql::wchar* target, std::int32_t code);
Status GetConfiguredFaultCount(std::uint32_t refnum, const pql::wchar* target, std::uint32_t* count);
Status GetAllConfiguredFaults(std::uint32_t refnum, const pql::wchar* target, _ConfFaultArray** faults);

Status UpdateAutoPublishedVariables(const pql::wchar* target);
Status SendPassthroughCommand(const pql::wchar* target, IylAssembly* assembly, std::int32_t command);
Status SendPassthroughCommandWhileLocked(const pql::wchar* target, IylAssembly* assembly, std::int32_t command);

}  // namespace tq::quorvel

// The host-binding exports (SetRORIModule, SetYLRTTLSIndex and their hooks) are declared by
// the public header, quorvel.h.
