// The test settings read from the environment of the process the stand-in is loaded in, at each
// use: QUORVEL_SIM_UNREACHABLE, QUORVEL_SIM_REFUSE and QUORVEL_SIM_LATENCY_MS (SimControl.h).
#pragma once

#include <cstdint>
#include <string>

namespace tq::sim {

// Whether QUORVEL_SIM_UNREACHABLE lists the target.
bool ListedUnreachable(const std::u16string& target) noexcept;
// Whether QUORVEL_SIM_REFUSE names the target in a well-formed item (the first one counts); its
// status in `status`, which is left alone otherwise.
bool RefusesChanges(const std::u16string& target, std::int32_t& status) noexcept;
// Waits the milliseconds of QUORVEL_SIM_LATENCY_MS. Called with no lock of the stand-in held,
// so that calls on different controllers wait side by side.
void WaitLatency() noexcept;

}  // namespace tq::sim
