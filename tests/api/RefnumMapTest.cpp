#include <cstdint>

#include <gtest/gtest.h>

#include "CountingAssembly.h"
#include "TaskMemorySpy.h"
#include "api/RefnumMap.h"
#include "foundation/Exceptions.h"

namespace {

using tq::quorvel::RefnumMap;
using tq::quorvel::Transaction;
namespace ex = tq::pql::exception;
using qv::test::CountingAssembly;
using Reference = tq::pql::ComPtr<IylAssembly>;

std::uint32_t InsertFor(RefnumMap& map, const char* target) {
    return map.Insert(Transaction{{}, {}, tq::pql::StringBase<tq::pql::wchar>(target)});
}

TEST(RefnumMap, GrowsTwicePlusOneAsRefnumsAreHandedOut) {
    RefnumMap map;
    EXPECT_EQ(map.Capacity(), 0u);
    const std::uint32_t expectedCapacity[] = {1, 3, 3, 7, 7, 7, 7, 15};
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(InsertFor(map, "t"), i + 1);
        EXPECT_EQ(map.Capacity(), expectedCapacity[i]) << "after refnum " << i + 1;
    }
}

TEST(RefnumMap, RemovedRefnumsComeBackLastFreedFirst) {
    RefnumMap map;
    for (int i = 0; i < 4; ++i) {
        InsertFor(map, "t");
    }
    map.Remove(2);
    map.Remove(4);
    EXPECT_FALSE(map.Contains(2));
    EXPECT_FALSE(map.Contains(4));
    EXPECT_EQ(InsertFor(map, "a"), 4u);
    EXPECT_EQ(InsertFor(map, "b"), 2u);
    EXPECT_EQ(InsertFor(map, "c"), 5u);
    EXPECT_EQ(map.Capacity(), 7u);
}

TEST(RefnumMap, LookupFindsTheSlotAndKeepsTheTarget) {
    RefnumMap map;
    InsertFor(map, "first");
    const std::uint32_t refnum = InsertFor(map, "second");
    const std::uint32_t slot = map.Lookup(refnum);
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(map.At(slot).target, tq::pql::StringBase<tq::pql::wchar>("second"));
    // Growth moved the first record: its target survived the move.
    EXPECT_EQ(map.At(map.Lookup(1)).target, tq::pql::StringBase<tq::pql::wchar>("first"));
}

TEST(RefnumMap, LookupOfNoOpenTransactionThrows) {
    RefnumMap map;
    EXPECT_THROW(map.Lookup(1), ex::InvalidRefnum);  // empty registry
    for (int i = 0; i < 2; ++i) {
        InsertFor(map, "t");
    }
    map.Remove(1);
    struct Case {
        std::uint32_t refnum;
        const char* what;
    };
    const Case cases[] = {
        {1, "The provided refnum is invalid"},  // removed
        {3, "The provided refnum is invalid"},  // within capacity, never handed out
        {4, "The provided refnum is invalid"},  // above the capacity
        {0xFFFFFFFFu, "The provided refnum is invalid"}, {0, "A null refnum was provided as input"},
    };
    for (const Case& c : cases) {
        try {
            map.Lookup(c.refnum);
            ADD_FAILURE() << "no exception for refnum " << c.refnum;
        } catch (const ex::InvalidRefnum& e) {  // NullRefnum is caught here too
            EXPECT_STREQ(e.what(), c.what) << c.refnum;
            EXPECT_NE(e.GetLine(), 0);
        }
        EXPECT_FALSE(map.Contains(c.refnum));
    }
    EXPECT_THROW(map.Lookup(0), ex::NullRefnum);
    EXPECT_THROW(map.Remove(1), ex::InvalidRefnum);
}

TEST(RefnumMap, FailedGrowthLeavesTheRegistryAsItWas) {
    RefnumMap map;
    InsertFor(map, "one");
    const tq::pql::StringBase<tq::pql::wchar> target("two");
    // An insert that grows from 1 to 3 copies the new target, then allocates the links and the
    // slots.
    for (std::uint32_t skip = 0; skip < 3; ++skip) {
        const std::uint32_t before = qv::test::LiveBlocks();
        {
            qv::test::ScopedAllocationFailure fail(skip, qv::test::FailOnce);
            EXPECT_THROW(map.Insert(Transaction{{}, {}, target}), std::bad_alloc) << skip;
        }
        EXPECT_EQ(qv::test::LiveBlocks(), before) << skip;
        EXPECT_EQ(map.Capacity(), 1u);
        EXPECT_EQ(map.FreeHead(), 0u);
        EXPECT_EQ(map.At(map.Lookup(1)).target, tq::pql::StringBase<tq::pql::wchar>("one"));
    }
    EXPECT_EQ(InsertFor(map, "two"), 2u);
}

// A record that holds `assembly` once in each of its lists.
Transaction HoldingRecord(CountingAssembly& assembly) {
    Transaction record{{}, {}, tq::pql::StringBase<tq::pql::wchar>("plc")};
    record.configurations.PushBack({Reference(&assembly), 2});
    record.commands.PushBack({Reference(&assembly), 9});
    return record;
}

// The registry owns the references of its pending assemblies: growth keeps them (also when an
// insert fails, the record offered keeps its own), Remove and the registry's end release them.
TEST(RefnumMap, PendingAssemblyReferencesBalanceAcrossGrowth) {
    CountingAssembly held[3], offered, last;
    {
        RefnumMap map;
        for (CountingAssembly& assembly : held) {
            map.Insert(HoldingRecord(assembly));
        }
        ASSERT_EQ(map.Capacity(), 3u);
        // An insert that grows from 3 to 7 first copies the offered record's target, then
        // allocates the links and the slots; whichever fails, the registry is as it was.
        for (std::uint32_t skip = 0; skip < 3; ++skip) {
            Transaction record = HoldingRecord(offered);
            {
                qv::test::ScopedAllocationFailure fail(skip, qv::test::FailOnce);
                EXPECT_THROW(map.Insert(std::move(record)), std::bad_alloc) << skip;
            }
            EXPECT_EQ(record.configurations.Size(), 1u) << skip;
            EXPECT_EQ(record.commands.Size(), 1u) << skip;
            EXPECT_EQ(offered.references, 3u) << skip;
            EXPECT_FALSE(map.Contains(4)) << skip;
            EXPECT_EQ(map.Capacity(), 3u) << skip;
            EXPECT_EQ(map.FreeHead(), 0u) << skip;
            for (const CountingAssembly& assembly : held) {
                EXPECT_EQ(assembly.references, 3u) << skip;
            }
        }
        EXPECT_EQ(offered.references, 1u);
        EXPECT_EQ(map.Insert(HoldingRecord(last)), 4u);
        EXPECT_EQ(map.Capacity(), 7u);
        for (std::uint32_t refnum = 1; refnum <= 4; ++refnum) {
            const Transaction& record = map.At(map.Lookup(refnum));
            ASSERT_EQ(record.configurations.Size(), 1u) << refnum;
            ASSERT_EQ(record.commands.Size(), 1u) << refnum;
        }
        EXPECT_EQ(held[0].references, 3u);
        EXPECT_EQ(last.references, 3u);
        map.Remove(2);
        EXPECT_EQ(held[1].references, 1u);
        EXPECT_EQ(held[0].references, 3u);
    }
    for (const CountingAssembly& assembly : held) {
        EXPECT_EQ(assembly.references, 1u);
    }
    EXPECT_EQ(last.references, 1u);
}

}  // namespace
