// The test-support hook on the C++ heap that the failure sweeps rely on.
#include "HeapHook.h"

#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "TaskMemorySpy.h"
#include "foundation/Win32.h"

namespace {

using namespace qv::test;

// The blocks escape through here, so that the compiler cannot leave out a new with its delete.
void* volatile escaped = nullptr;

int* Escape(int* p) {
    escaped = p;
    return p;
}

TEST(HeapHookTest, CountsAndFailsTheProgramsOwnOperators) {
    const std::int32_t live = LiveHeapBlocks();
    const std::uint32_t allocations = HeapAllocationCount();
    int* one = Escape(new int(1));
    int* many = Escape(new int[4]);
    const std::int32_t liveWithTwo = LiveHeapBlocks();
    const std::uint32_t allocationsWithTwo = HeapAllocationCount();
    delete one;
    delete[] many;
    EXPECT_EQ(liveWithTwo, live + 2);
    EXPECT_EQ(allocationsWithTwo, allocations + 2);
    EXPECT_EQ(LiveHeapBlocks(), live);

    int* first = nullptr;
    int* second = nullptr;
    int* third = nullptr;
    bool threw = false;
    {
        ScopedHeapFailure fail(1, FailOnce);  // the second allocation fails, and only it
        first = Escape(new int(1));
        try {
            second = Escape(new int(2));
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        third = Escape(new (std::nothrow) int(3));
    }
    EXPECT_NE(first, nullptr);
    EXPECT_TRUE(threw);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr) << "only the chosen allocation fails";
    delete first;
    delete third;

    int* refused = nullptr;
    threw = false;
    {
        ScopedHeapFailure fail(0);  // from then on
        refused = Escape(new (std::nothrow) int(4));
        try {
            std::vector<int> values(100, 7);
            escaped = values.data();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
    }
    EXPECT_EQ(refused, nullptr);
    EXPECT_TRUE(threw);
    EXPECT_EQ(LiveHeapBlocks(), live);
}

TEST(HeapHookTest, TaskMemoryStaysAvailableWhileTheHeapFails) {
    // The task-memory spy keeps its own books in the C runtime's heap, outside the hook.
    const std::uint32_t blocks = LiveBlocks();
    ScopedHeapFailure fail(0);
    void* p = CoTaskMemAlloc(16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(LiveBlocks(), blocks + 1);
    CoTaskMemFree(p);
    EXPECT_EQ(LiveBlocks(), blocks);
}

TEST(HeapHookTest, RoutingWithoutAModuleRewritesNothing) { EXPECT_EQ(RouteModuleHeap(nullptr), 0u); }

}  // namespace
