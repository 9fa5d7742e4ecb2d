// The transaction exports as a host program calls them: through quorvel.dll.
#include <cstdint>

#include <gtest/gtest.h>

#include "Exports.h"
#include "TaskMemorySpy.h"
#include "api/Status.h"

namespace {

constexpr std::int32_t InvalidRefnum = tq::quorvel::StatusInvalidRefnum;
constexpr std::int32_t AssemblyFailure = tq::quorvel::StatusAssemblyFailure;
constexpr std::int32_t InvalidArgument = tq::quorvel::StatusInvalidArgument;

// Loads the library for each test, so refnums start again at 1 and no transaction is left over
// from another test.
class TransactionExports : public ::testing::Test, public qv::test::Exports {
protected:
    TransactionExports() { LookUp(library); }

    // A failed start is reported here and answers 0, because the output is then left as it was.
    std::uint32_t Start(const char16_t* target = nullptr) {
        std::uint32_t refnum = 0;
        EXPECT_EQ(start(target, &refnum), 0);
        return refnum;
    }

    qv::test::LoadedLibrary library;
};

TEST_F(TransactionExports, RefnumsCountUpAndTheLastFreedComesBackFirst) {
    const char16_t target[] = u"plc";
    EXPECT_EQ(Start(target), 1u);
    EXPECT_EQ(Start(), 2u);
    EXPECT_EQ(Start(target), 3u);
    EXPECT_EQ(Start(), 4u);
    EXPECT_EQ(cancel(2), 0);
    // The freed refnum 2 is used up first; the next start takes 5, the first number not yet handed
    // out.
    EXPECT_EQ(Start(), 2u);
    EXPECT_EQ(Start(), 5u);
}

TEST_F(TransactionExports, CancelOfNoOpenTransactionIsInvalidRefnum) {
    EXPECT_EQ(cancel(0), InvalidRefnum);
    EXPECT_EQ(cancel(1), InvalidRefnum);
    const std::uint32_t refnum = Start();
    EXPECT_EQ(cancel(refnum), 0);
    EXPECT_EQ(cancel(refnum), InvalidRefnum);
    EXPECT_EQ(cancel(0xFFFFFFFFu), InvalidRefnum);
}

TEST_F(TransactionExports, NullRefnumOutputIsInvalidArgument) {
    EXPECT_EQ(start(nullptr, nullptr), InvalidArgument);
    // The refused start took no refnum, so the first valid one still gets 1.
    EXPECT_EQ(Start(), 1u);
}

TEST_F(TransactionExports, OutOfMemoryIsAssemblyFailureAndRegistersNothing) {
    // Each of the first allocations of a start fails in turn: the target copy, the link array,
    // the slot array.
    for (std::uint32_t skip = 0; skip < 3; ++skip) {
        // A marker that a start would overwrite; a failed start must leave it alone.
        std::uint32_t refnum = 0xABCD;
        {
            // The inner scope ends the failure before the checks below call the library again.
            qv::test::ScopedAllocationFailure fail(skip, qv::test::FailOnce);
            EXPECT_EQ(start(nullptr, &refnum), AssemblyFailure) << "allocation " << skip;
        }
        EXPECT_EQ(refnum, 0xABCDu);
        EXPECT_EQ(cancel(1), InvalidRefnum);
    }
    // Three failed starts have used up no number.
    EXPECT_EQ(Start(), 1u);
}

}  // namespace
