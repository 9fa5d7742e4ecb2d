// The storage of forced variables: records stay where they were put, blocks grow with what is
// stored, and a failed growth changes nothing.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "TaskMemorySpy.h"
#include "config/VariableArena.h"

namespace {

using tq::pql::VariableArena;

// Keeps a record of `bytes` filled with `fill` and returns where it lies.
unsigned char* KeepFilled(VariableArena& arena, std::uint32_t bytes, unsigned char fill) {
    auto* record = static_cast<unsigned char*>(arena.Reserve(bytes));
    std::memset(record, fill, bytes);
    arena.Keep(bytes);
    return record;
}

bool Holds(const unsigned char* record, std::uint32_t bytes, unsigned char fill) {
    for (std::uint32_t i = 0; i < bytes; ++i) {
        if (record[i] != fill) return false;
    }
    return true;
}

TEST(VariableArena, KeptRecordsStayWhereTheyWerePut) {
    VariableArena arena;
    std::vector<unsigned char*> records;
    const std::uint32_t before = qv::test::AllocationCount();
    for (std::uint32_t i = 0; i < 20000; ++i) records.push_back(KeepFilled(arena, 20 + i % 200, i & 0xFF));
    // About 2.4 MB in blocks that double: some ten blocks and the growth of their list.
    EXPECT_LT(qv::test::AllocationCount() - before, 30u);
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        ASSERT_TRUE(Holds(records[i], 20 + i % 200, i & 0xFF)) << i;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(records[i]) % VariableArena::Alignment, 0u) << i;
    }
}

TEST(VariableArena, AReservationNotKeptIsOverwrittenByTheNext) {
    VariableArena arena;
    void* first = arena.Reserve(64);
    EXPECT_EQ(arena.Reserve(32), first);
    arena.Keep(32);
    EXPECT_NE(arena.Reserve(32), first);
    // A record larger than any block so far gets a block of its own size.
    auto* large = static_cast<unsigned char*>(arena.Reserve(1u << 20));
    std::memset(large, 1, 1u << 20);
    arena.Keep(1u << 20);
}

TEST(VariableArena, AFailedGrowthLeavesTheArenaAsItWas) {
    for (std::uint32_t skip = 0; skip < 2; ++skip) {
        VariableArena arena;
        unsigned char* kept = KeepFilled(arena, 100, 7);
        const std::uint32_t live = qv::test::LiveBlocks();
        {
            qv::test::ScopedAllocationFailure fail(skip, qv::test::FailOnce);  // the block or its list
            EXPECT_THROW(arena.Reserve(100000), std::bad_alloc) << skip;
        }
        EXPECT_EQ(qv::test::LiveBlocks(), live) << skip;
        EXPECT_TRUE(Holds(kept, 100, 7)) << skip;
        unsigned char* next = KeepFilled(arena, 100, 8);
        EXPECT_EQ(next, kept + 104) << "the block it had is used on";
        EXPECT_TRUE(Holds(kept, 100, 7));
    }
}

}  // namespace
