// The status codes that every export returns: 0 for success, a negative code for failure. They
// are defined from the one table of the public header, include/quorvel.h.
#pragma once

#include <cstdint>
#include <type_traits>

#include "quorvel.h"

namespace tq::quorvel {

using Status = std::int32_t;

constexpr Status StatusOk = QV_STATUS_OK;
constexpr Status StatusInvalidRefnum = QV_STATUS_INVALID_REFNUM;
constexpr Status StatusAssemblyFailure = QV_STATUS_ASSEMBLY_FAILURE;
constexpr Status StatusSerializeFailure = QV_STATUS_SERIALIZE_FAILURE;
constexpr Status StatusTargetFailure = QV_STATUS_TARGET_FAILURE;
constexpr Status StatusInvalidArgument = QV_STATUS_INVALID_ARGUMENT;
constexpr Status StatusParseFailure = QV_STATUS_PARSE_FAILURE;
constexpr Status StatusUnexpected = QV_STATUS_UNEXPECTED;
constexpr Status StatusLocalUnavailable = QV_STATUS_LOCAL_UNAVAILABLE;
constexpr Status StatusFrameworkNotLoaded = QV_STATUS_FRAMEWORK_NOT_LOADED;
constexpr Status StatusFrameworkIncomplete = QV_STATUS_FRAMEWORK_INCOMPLETE;
constexpr Status StatusNotOnTarget = QV_STATUS_NOT_ON_TARGET;

static_assert(std::is_same_v<qv_status, Status>, "the header's status type is the library's");

}  // namespace tq::quorvel
