// The test-support spy of the native build, over the counters and the refusal switch of the
// stand-in's task allocator (the system's spy interface does not exist here).
#include "TaskMemorySpy.h"

#include "StandInControl.h"

namespace qv::test {

std::uint32_t LiveBlocks() { return standin::LiveTaskBlocks(); }

std::uint32_t AllocationCount() { return standin::TaskAllocations(); }

void FailAllocationAfter(std::uint32_t skip, FailureMode mode) {
    standin::RefuseTaskAllocations(skip, mode == FailOnce);
}

void StopFailingAllocations() { standin::StopRefusingTaskAllocations(); }

}  // namespace qv::test
