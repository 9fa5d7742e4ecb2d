/*
 * Latches one process-wide flag that nothing here resets.
 */
#include "foundation/ProcessEnd.h"

#include <atomic>

namespace tq::pql {

namespace {

// Trivially destructible, so destructors of static objects can still read it.
std::atomic<bool> gProcessEnding{false};

}  // namespace

void MarkProcessEnding() noexcept { gProcessEnding.store(true); }

bool ProcessEnding() noexcept { return gProcessEnding.load(); }

}  // namespace tq::pql
