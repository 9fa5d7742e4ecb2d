/*
 * Checks the task-memory wrappers by comparing the spy's live-block count before and after each
 * step, so a missed free shows up as a wrong number. Each test takes its own baseline and works
 * with differences, which keeps it independent of blocks that are already live. The failure test
 * instead forces allocations to fail and checks which wrappers throw and which return null.
 */
#include "foundation/TaskMemory.h"

#include <new>

#include <gtest/gtest.h>

#include "TaskMemorySpy.h"
#include "foundation/Win32.h"

namespace {

using namespace tq::pql;

TEST(TaskMemoryTest, AllocateAndFreeThroughTheTaskAllocator) {
    const std::uint32_t before = qv::test::LiveBlocks();
    void* p = TaskAlloc(16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(qv::test::LiveBlocks(), before + 1);
    p = TaskRealloc(p, 4096);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(qv::test::LiveBlocks(), before + 1);
    TaskFree(p);
    EXPECT_EQ(qv::test::LiveBlocks(), before);
    // No expectation follows: the call only has to return normally for null.
    TaskFree(nullptr);
}

TEST(TaskMemoryTest, ReallocateToZeroFreesAndReturnsNullWithoutThrowing) {
    const std::uint32_t before = qv::test::LiveBlocks();
    void* p = TaskAlloc(8);
    // Null here reports a completed free, not a failure, so p must not be used or freed
    // afterwards.
    EXPECT_EQ(TaskRealloc(p, 0), nullptr);
    EXPECT_EQ(qv::test::LiveBlocks(), before);
    // Nothing else holds the inner block's address, so only the live count can show that it was
    // freed.
    EXPECT_EQ(TaskTryRealloc(TaskAlloc(8), 0), nullptr);
    EXPECT_EQ(qv::test::LiveBlocks(), before);
}

TEST(TaskMemoryTest, FailedAllocationsThrowOrReturnNull) {
    void* p = TaskAlloc(8);
    static_cast<char*>(p)[0] = 'k';
    {
        // Without a mode argument the failure persists, so this one scope covers all three calls
        // below.
        qv::test::ScopedAllocationFailure fail(0);
        EXPECT_THROW(TaskAlloc(8), std::bad_alloc);
        EXPECT_THROW(TaskRealloc(p, 64), std::bad_alloc);
        EXPECT_EQ(TaskTryRealloc(p, 64), nullptr);
    }
    EXPECT_EQ(static_cast<char*>(p)[0], 'k') << "the block survives a failed reallocation";
    void* q = TaskTryRealloc(p, 64);
    ASSERT_NE(q, nullptr);
    // The successful reallocation took over p, so only q is freed.
    TaskFree(q);
}

TEST(TaskMemoryTest, TheProcessWideIMallocIsTheTaskAllocator) {
    IMalloc* malloc = GetTaskMalloc();
    ASSERT_NE(malloc, nullptr);
    EXPECT_EQ(GetTaskMalloc(), malloc);
    const std::uint32_t before = qv::test::LiveBlocks();
    void* p = malloc->Alloc(10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(qv::test::LiveBlocks(), before + 1);
    TaskFree(p);  // the same allocator frees it
    EXPECT_EQ(qv::test::LiveBlocks(), before);
}

TEST(TaskMemoryTest, BlockOwnerFreesOnScopeExit) {
    const std::uint32_t before = qv::test::LiveBlocks();
    {
        TaskMemoryBlock owner(TaskAlloc(4));
        EXPECT_EQ(qv::test::LiveBlocks(), before + 1);
        TaskMemoryBlock moved(std::move(owner));
        // The moved-from owner must be empty, otherwise both destructors would free the same block
        // at the end of the scope.
        EXPECT_EQ(owner.Get(), nullptr);
        EXPECT_NE(moved.Get(), nullptr);
    }
    EXPECT_EQ(qv::test::LiveBlocks(), before);
    // The temporary owner dies at the end of this statement; Release detaches the block first, so
    // it stays live until the explicit TaskFree.
    void* kept = TaskMemoryBlock(TaskAlloc(4)).Release();
    EXPECT_EQ(qv::test::LiveBlocks(), before + 1);
    TaskFree(kept);
}

TEST(TaskMemoryTest, FreeSysStringReleasesASystemString) {
    const std::uint32_t before = qv::test::LiveBlocks();
    BSTR s = SysAllocString(reinterpret_cast<const SystemWideChar*>(u"assembly name"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(qv::test::LiveBlocks(), before + 1) << "system strings live in task memory";
    FreeSysString(s);
    EXPECT_EQ(qv::test::LiveBlocks(), before);
    FreeSysString(nullptr);
}

}  // namespace
