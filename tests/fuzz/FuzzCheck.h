// Properties of the fuzz targets: a property that does not hold ends the run with a report, and
// libFuzzer keeps the input that broke it as a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "StandInControl.h"

namespace qv::fuzz {

inline void Require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property violated: %s\n", property);
        std::abort();
    }
}

// Checks that a scope gives back every task-memory block it took.
class TaskMemoryBalance {
public:
    TaskMemoryBalance() : before_(standin::LiveTaskBlocks()) {}
    ~TaskMemoryBalance() { Require(standin::LiveTaskBlocks() == before_, "every task-memory block is freed"); }
    TaskMemoryBalance(const TaskMemoryBalance&) = delete;
    TaskMemoryBalance& operator=(const TaskMemoryBalance&) = delete;

private:
    std::uint32_t before_;
};

}  // namespace qv::fuzz
