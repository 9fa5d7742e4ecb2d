// Test support: a counting hook on the C++ heap.
//
// Every test program replaces the global operator new and delete (all forms) by the hook's,
// which count allocations and live blocks and can fail the Nth allocation (the throwing forms
// then throw std::bad_alloc, the nothrow forms answer null). A DLL that the test loads keeps
// the runtime's own operator new; RouteModuleHeap points its imports of operator new and
// delete, and of the C runtime's malloc, calloc, realloc and free, at the hook, so that its
// heap is counted and failed as the program's own (a failed realloc keeps the old block).
//
//     RouteModuleHeap(module);                          // once, right after loading it
//     const std::uint32_t live = qv::test::LiveHeapBlocks();
//     {
//         qv::test::ScopedHeapFailure fail(3, qv::test::FailOnce);  // the 4th allocation fails
//         ...
//     }
//     EXPECT_EQ(qv::test::LiveHeapBlocks(), live);
//
// The runtime DLL's own code keeps its own operator new: what it allocates for its callers
// (the members of std::string that it instantiates, for one) is neither counted nor failed.
//
// Live blocks are counted as allocations minus frees of non-null pointers through the hook: a
// block allocated before the hook saw it and freed through it counts as -1. The switch acts on
// all threads.
#pragma once

#include <cstdint>

#include "TaskMemorySpy.h"
#include "foundation/Win32.h"

namespace qv::test {

// Blocks allocated through the hook and not yet freed through it (see above).
std::int32_t LiveHeapBlocks();
// The part of LiveHeapBlocks allocated or freed by routed modules.
std::int32_t RoutedLiveHeapBlocks();
// Allocations (successful or failed) the hook has seen.
std::uint32_t HeapAllocationCount();

// Lets `skip` heap allocations succeed, then fails according to `mode`.
void FailHeapAllocationAfter(std::uint32_t skip, FailureMode mode = FailFromThenOn);
void StopFailingHeapAllocations();

class ScopedHeapFailure {
public:
    explicit ScopedHeapFailure(std::uint32_t skip, FailureMode mode = FailFromThenOn) {
        FailHeapAllocationAfter(skip, mode);
    }
    ~ScopedHeapFailure() { StopFailingHeapAllocations(); }
    ScopedHeapFailure(const ScopedHeapFailure&) = delete;
    ScopedHeapFailure& operator=(const ScopedHeapFailure&) = delete;
};

// Points the module's imports of operator new and delete (from the C++ runtime DLL) and of the
// malloc family (msvcrt.dll) at the hook. Answers the number of import slots rewritten.
std::uint32_t RouteModuleHeap(HMODULE module);

}  // namespace qv::test
