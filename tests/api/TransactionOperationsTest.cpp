#include <cstdint>

#include <gtest/gtest.h>

#include "api/RefnumMap.h"
#include "api/Status.h"
#include "api/TransactionOperations.h"
#include "CountingAssembly.h"

namespace {

using namespace tq::quorvel;
using qv::test::CountingAssembly;
using Reference = tq::pql::ComPtr<IylAssembly>;

TEST(TransactionOperations, NullTargetIsKeptAsTheEmptyString) {
    RefnumMap registry;
    std::uint32_t refnum = 0;
    ASSERT_EQ(operations::StartTransaction(registry, nullptr, &refnum), StatusOk);
    const Transaction& transaction = registry.At(registry.Lookup(refnum));
    EXPECT_TRUE(transaction.target.IsEmpty());
    EXPECT_TRUE(transaction.configurations.IsEmpty());
    EXPECT_TRUE(transaction.commands.IsEmpty());
}

TEST(TransactionOperations, CancelReleasesEveryHeldAssemblyOnce) {
    RefnumMap registry;
    std::uint32_t refnum = 0;
    const tq::pql::wchar target[] = {'h', 0};
    ASSERT_EQ(operations::StartTransaction(registry, target, &refnum), StatusOk);
    CountingAssembly config, force, enable;
    // One reference belongs to the test and one to the transaction. Attached takes over the second
    // without adding to the count, so it has to be counted here by hand.
    config.references = force.references = enable.references = 2;  // the transaction's own
    Transaction& transaction = registry.At(registry.Lookup(refnum));
    transaction.configurations.PushBack({Reference::Attached(&config), 2});
    transaction.commands.PushBack({Reference::Attached(&force), 9});
    transaction.commands.PushBack({Reference::Attached(&enable), 10});

    EXPECT_EQ(operations::CancelTransaction(registry, refnum), StatusOk);
    // From 2 to 1: the transaction's reference is gone and the test's own remains.
    EXPECT_EQ(config.references, 1u);
    EXPECT_EQ(force.references, 1u);
    EXPECT_EQ(enable.references, 1u);
    EXPECT_FALSE(registry.Contains(refnum));
    // A second cancel finds no transaction and must not release anything again.
    EXPECT_EQ(operations::CancelTransaction(registry, refnum), StatusInvalidRefnum);
    EXPECT_EQ(force.references, 1u);
}

TEST(PendingList, GrowsTwicePlusOneAndKeepsItsEntries) {
    PendingList list;
    CountingAssembly assemblies[8];
    // A full list grows from n to 2n + 1, so the eighth entry takes it from 7 to 15.
    const std::uint32_t expectedCapacity[] = {1, 3, 3, 7, 7, 7, 7, 15};
    for (std::int32_t i = 0; i < 8; ++i) {
        list.PushBack({Reference(&assemblies[i]), i});
        EXPECT_EQ(list.Capacity(), expectedCapacity[i]);
    }
    std::int32_t i = 0;
    for (const PendingAssembly& entry : list) {
        EXPECT_EQ(entry.assembly.Get(), &assemblies[i]);
        EXPECT_EQ(entry.command, i);
        ++i;
    }
    // Proves that the loop visited all entries and did not stop early.
    EXPECT_EQ(i, 8);
}

}  // namespace
