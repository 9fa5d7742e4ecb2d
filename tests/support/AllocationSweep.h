// Test support: sweeps of one allocation failure over a call, the out-of-memory paths of each
// allocation in turn.
//
// The sweep fails the first allocation of the call, then the second, and so on, until the call
// no longer reaches the failing allocation (it then ran undisturbed). Each attempt prepares what
// the call needs, runs the call alone through AllocationFailure::During (so that the failure is
// placed among the call's own allocations, not the preparation's) and checks what it left:
//
//     qv::test::SweepAllocations(qv::test::Allocator::TaskMemory, qv::test::FailOnce,
//                                [&](qv::test::AllocationFailure& failure) {
//         Prepare();
//         const std::uint32_t live = qv::test::LiveBlocks();
//         const std::int32_t status = failure.During([&] { return Call(); });
//         EXPECT_EQ(qv::test::LiveBlocks(), live) << status;
//     });
//
// Each attempt runs under a trace that names the failing allocation.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "HeapHook.h"
#include "TaskMemorySpy.h"

namespace qv::test {

enum class Allocator {
    TaskMemory,  // the COM task allocator (TaskMemorySpy.h)
    Heap,        // the C++ heap and the malloc family of routed modules (HeapHook.h)
};

// One allocation of one allocator made to fail during a call: `skip` allocations succeed, then
// the next fails (with FailFromThenOn, it and every later one).
class AllocationFailure {
public:
    AllocationFailure(Allocator allocator, std::uint32_t skip, FailureMode mode)
        : allocator_(allocator), skip_(skip), mode_(mode) {}

    // Runs `call` with the failure in place and answers what it answers. Counts the allocations
    // the call made; every allocation succeeds again afterwards.
    template <class Call>
    auto During(Call&& call) -> decltype(call()) {
        const std::uint32_t first = Count();
        Arm();
        auto result = call();
        StopFailingAllocations();
        StopFailingHeapAllocations();
        allocations_ = Count() - first;
        return result;
    }

    // Whether the call made the allocation that fails.
    bool Reached() const { return allocations_ > skip_; }
    std::uint32_t Skip() const { return skip_; }
    // "allocation N" (from 1), " on" added when every later one fails too.
    std::string Place() const { return "allocation " + std::to_string(skip_ + 1) + (mode_ == FailOnce ? "" : " on"); }

private:
    std::uint32_t Count() const { return allocator_ == Allocator::Heap ? HeapAllocationCount() : AllocationCount(); }
    void Arm() const {
        if (allocator_ == Allocator::Heap) {
            FailHeapAllocationAfter(skip_, mode_);
        } else {
            FailAllocationAfter(skip_, mode_);
        }
    }

    Allocator allocator_;
    std::uint32_t skip_;
    FailureMode mode_;
    std::uint32_t allocations_ = 0;
};

// Calls `attempt(failure)` with the failure at the first allocation, then the second, ..., and
// stops after the first attempt whose call did not reach it. Answers the number of attempts that
// reached their failure.
template <class Attempt>
std::uint32_t SweepAllocations(Allocator allocator, FailureMode mode, Attempt&& attempt) {
    for (std::uint32_t skip = 0;; ++skip) {
        AllocationFailure failure(allocator, skip, mode);
        SCOPED_TRACE(failure.Place());
        attempt(failure);
        if (!failure.Reached()) {
            return skip;
        }
    }
}

}  // namespace qv::test
