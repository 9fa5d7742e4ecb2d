// The native build's steps of main(): the stand-in's task allocator counts and fails its blocks
// on its own (nothing is registered), and it is the one allocator this build can fail.
#include "TestProcess.h"

#include "TaskMemorySpy.h"

namespace qv::test {

bool PrepareTestProcess(int&) { return true; }

void StopAllAllocationFailures() { StopFailingAllocations(); }

}  // namespace qv::test
