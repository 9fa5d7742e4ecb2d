// Test support: a spy on the COM task allocator.
//
// Every test binary of the project links qv_test_support, whose main() registers the spy
// (CoRegisterMallocSpy) before any test runs. The spy sees every block of CoTaskMemAlloc,
// CoTaskMemRealloc and the task IMalloc, and
//   - counts the blocks allocated since registration that are still live: any test that ends
//     with more live blocks than it started with fails ("leaked N task-memory block(s)");
//   - can make allocations fail, to drive the out-of-memory paths.
//
// Usage:
//     EXPECT_EQ(qv::test::LiveBlocks(), before + 1);
//
//     {
//         qv::test::ScopedAllocationFailure fail(0);      // the very next allocation fails,
//         EXPECT_THROW(s.Append("x", 1), std::bad_alloc); // and so do all after it
//     }                                                  // until the scope ends
//
//     qv::test::ScopedAllocationFailure once(2, qv::test::FailOnce);  // 3rd allocation fails
//
// An "allocation" is any request for a new block or a new size: CoTaskMemAlloc, IMalloc::Alloc
// and a reallocation to a non-zero size (a failed reallocation returns null and leaves the old
// block valid). Requests for 0 bytes are counted but never failed (the allocator does not let
// a spy fail them). Frees never fail. The switch acts on all threads.
#pragma once

#include <cstdint>

namespace qv::test {

// Task-memory blocks allocated since the spy was registered and not yet freed.
std::uint32_t LiveBlocks();

// Allocations (successful or failed) seen since the spy was registered.
std::uint32_t AllocationCount();

enum FailureMode {
    FailFromThenOn,  // the chosen allocation and every later one fail
    FailOnce,        // only the chosen allocation fails
};

// Lets `skip` allocations succeed, then fails according to `mode`.
void FailAllocationAfter(std::uint32_t skip, FailureMode mode = FailFromThenOn);
// Every allocation succeeds again.
void StopFailingAllocations();

// FailAllocationAfter for the lifetime of the object; StopFailingAllocations at its end.
class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(std::uint32_t skip, FailureMode mode = FailFromThenOn) {
        FailAllocationAfter(skip, mode);
    }
    ~ScopedAllocationFailure() { StopFailingAllocations(); }
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
};

}  // namespace qv::test
