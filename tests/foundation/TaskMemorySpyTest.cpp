// The test-support spy that every test program relies on for its leak check and its
// out-of-memory paths.
#include "TaskMemorySpy.h"

#include <gtest/gtest.h>

#include "foundation/Win32.h"

namespace {

// Allocates `n` blocks; returns how many succeeded and frees them.
int Successes(int n) {
    int ok = 0;
    for (int i = 0; i < n; ++i) {
        // Each block is freed before the next is requested, so the result counts the attempts that
        // passed, not blocks held at once.
        void* p = CoTaskMemAlloc(8);
        if (p != nullptr) {
            ++ok;
            CoTaskMemFree(p);
        }
    }
    return ok;
}

TEST(TaskMemorySpyTest, CountsLiveBlocksThroughReallocation) {
    const std::uint32_t before = qv::test::LiveBlocks();
    const std::uint32_t allocations = qv::test::AllocationCount();
    void* p = CoTaskMemAlloc(8);
    void* q = CoTaskMemRealloc(nullptr, 8);
    // A reallocation from null creates a block, so it counts as live just like a plain allocation.
    EXPECT_EQ(qv::test::LiveBlocks(), before + 2);
    p = CoTaskMemRealloc(p, 100000);
    EXPECT_EQ(qv::test::LiveBlocks(), before + 2);
    CoTaskMemFree(p);
    CoTaskMemFree(q);
    EXPECT_EQ(qv::test::LiveBlocks(), before);
    // One allocation and two reallocations make three; the frees add nothing to this count.
    EXPECT_EQ(qv::test::AllocationCount(), allocations + 3);
}

TEST(TaskMemorySpyTest, FailsTheChosenAllocation) {
    {
        qv::test::ScopedAllocationFailure fail(2);
        EXPECT_EQ(Successes(5), 2) << "two pass, then every one fails";
    }
    EXPECT_EQ(Successes(3), 3) << "the scope ended";
    {
        qv::test::ScopedAllocationFailure fail(2, qv::test::FailOnce);
        // Attempts 0 and 1 pass, 2 fails, 3 and 4 pass again, which gives four.
        EXPECT_EQ(Successes(5), 4) << "only the third fails";
    }
}

TEST(TaskMemorySpyTest, AFailedReallocationKeepsTheBlockLive) {
    const std::uint32_t before = qv::test::LiveBlocks();
    void* p = CoTaskMemAlloc(8);
    {
        qv::test::ScopedAllocationFailure fail(0);
        // A reallocation uses up an allocation attempt too. Its null result is not stored in p,
        // because the old block still belongs to the caller and p is needed to free it.
        EXPECT_EQ(CoTaskMemRealloc(p, 64), nullptr);
    }
    EXPECT_EQ(qv::test::LiveBlocks(), before + 1);
    CoTaskMemFree(p);
    EXPECT_EQ(qv::test::LiveBlocks(), before);
}

}  // namespace
