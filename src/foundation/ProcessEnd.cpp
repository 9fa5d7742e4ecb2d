#include "foundation/ProcessEnd.h"

#include <atomic>

namespace tq::pql {

namespace {

std::atomic<bool> gDetaching{false};
// Trivially destructible, so destructors of static objects can still read it.
std::atomic<bool> gProcessEnding{false};

}  // namespace

void MarkDetaching(bool processEnds) noexcept {
    if (processEnds) gProcessEnding.store(true);
    gDetaching.store(true);
}

bool Detaching() noexcept { return gDetaching.load(); }

bool ProcessEnding() noexcept { return gProcessEnding.load(); }

}  // namespace tq::pql
