// One fault configuration: five 32-bit fields, the same record, field for field, that the
// fault operations exchange with the host.
#pragma once

#include <cstdint>

namespace tq::pql {

struct ConfFault {
    std::int32_t Code;  // the key: at most one configuration per code
    std::int32_t Level;
    std::uint32_t FailureThreshold;
    std::uint32_t SampleTime;
    std::int32_t AfterLevel;
};

static_assert(sizeof(ConfFault) == 20, "ConfFault is exchanged with the host as five 32-bit fields");

}  // namespace tq::pql
