/*
 * Tests ByteBuffer, a handle to a counted block of bytes that copies share until one of them is
 * appended to. Growth follows a fixed rule that must not overflow 32 bits, and a failed append
 * must leave the handle exactly as it was. The spy's counters show what the contents cannot:
 * whether blocks are returned, and whether an impossible size is refused before memory is
 * requested.
 */
#include "foundation/ByteBuffer.h"

#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TaskMemorySpy.h"
#include "foundation/Exceptions.h"

namespace {

using tq::pql::ByteBuffer;

// Data is null both for a null handle and for an empty buffer, so either gives an empty string
// instead of building one from a null pointer.
std::string Bytes(const ByteBuffer& b) {
    return b.Data() == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(b.Data()), b.Size());
}

TEST(ByteBufferTest, GrowthCapacityAddsTheLargerOf128AndATenth) {
    struct Case {
        std::uint32_t needed;
        std::uint32_t capacity;
    };
    // Up to 1280 the fixed 128 is at least a tenth, so 1280 gives 1408, while 1290 adds 129. If
    // the sum would pass 32 bits, the needed size is used unchanged: 0xE8BA2E8B plus its tenth is
    // exactly 0xFFFFFFFF and still fits, but one more overflows and gets no reserve.
    const Case cases[] = {
        {1, 129},
        {1280, 1408},
        {1290, 1419},
        {2000, 2200},
        {0xFFFFFF00u, 0xFFFFFF00u},
        {0xE8BA2E8Bu, 0xFFFFFFFFu},
        {0xE8BA2E8Cu, 0xE8BA2E8Cu},
        {0xFFFFFF90u, 0xFFFFFF90u},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x40000000u, 0x46666666u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ByteBuffer::GrowthCapacity(c.needed), c.capacity) << std::hex << c.needed;
    }
}

TEST(ByteBufferTest, AppendGrowsByTheRule) {
    ByteBuffer b;
    b.Append("x", 1);
    EXPECT_EQ(b.Capacity(), 129u);
    EXPECT_EQ(Bytes(b), "x");

    // A capacity passed to the constructor is taken as it is, without reserve. Growth starts only
    // when the bytes no longer fit: 1500 + 500 needs 2000, which gives 2200.
    ByteBuffer c(1500);
    EXPECT_EQ(c.Capacity(), 1500u);
    EXPECT_EQ(c.Size(), 0u);
    const std::string first(1500, 'a');
    c.Append(first.data(), 1500);
    EXPECT_EQ(c.Capacity(), 1500u) << "exactly full, no growth";
    const std::string second(500, 'b');
    c.Append(second.data(), 500);
    EXPECT_EQ(c.Capacity(), 2200u);
    EXPECT_EQ(Bytes(c), first + second);
}

// A null handle and an empty buffer differ only in IsNull: the second has a representation but no
// bytes. Appending zero bytes, or a null pointer with any length, does not turn the first into the
// second.
TEST(ByteBufferTest, EmptyAppendsAndNullHandles) {
    ByteBuffer b;
    b.Append("abc", 0);
    b.Append(nullptr, 3);
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.Size(), 0u);
    const ByteBuffer empty(0u);
    EXPECT_FALSE(empty.IsNull());
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(empty.Size(), 0u);
    const ByteBuffer none(nullptr, 0);
    EXPECT_TRUE(none.IsNull());
}

TEST(ByteBufferTest, CopiesShareUntilOneIsAppendedTo) {
    const ByteBuffer original("abc", 3);
    ByteBuffer copy(original);
    EXPECT_EQ(copy.Data(), original.Data());
    EXPECT_TRUE(original.IsShared());

    // The append has to give the copy its own block before writing, or the original would change
    // too. Afterwards each handle is the sole owner of its block.
    copy.Append("de", 2);
    EXPECT_EQ(Bytes(original), "abc");
    EXPECT_EQ(original.Size(), 3u);
    EXPECT_EQ(Bytes(copy), "abcde");
    EXPECT_NE(copy.Data(), original.Data());
    EXPECT_FALSE(original.IsShared());
    EXPECT_FALSE(copy.IsShared());
}

TEST(ByteBufferTest, AssignmentAndMoveManageTheReference) {
    const std::uint32_t before = qv::test::LiveBlocks();
    ByteBuffer a("abc", 3);  // representation + bytes
    EXPECT_EQ(qv::test::LiveBlocks(), before + 2);
    ByteBuffer b("xyz", 3);
    // Two buffers of two blocks each make four; the assignment drops the last reference to xyz,
    // leaving two.
    b = a;
    EXPECT_EQ(qv::test::LiveBlocks(), before + 2) << "b's own representation was released";
    EXPECT_EQ(b.Data(), a.Data());
    // Self-assignment must not free the block before taking it again, and neither must assigning
    // between two handles that already share one.
    b = b;
    a = b;
    EXPECT_EQ(Bytes(a), "abc");
    ByteBuffer moved(std::move(a));
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(Bytes(moved), "abc");
    b.Release();
    EXPECT_TRUE(b.IsNull());
    EXPECT_FALSE(moved.IsShared());
    moved = ByteBuffer();
    EXPECT_EQ(qv::test::LiveBlocks(), before);
}

TEST(ByteBufferTest, AppendOfItsOwnBytesReadsThemAfterGrowth) {
    ByteBuffer b;
    const std::string text(129, 'q');
    b.Append(text.data(), 1);
    b.Append(text.data(), 128);
    ASSERT_EQ(b.Capacity(), 129u) << "full, so the next append grows";
    // The source pointer lies in the block that growth replaces, so the old block must stay alive
    // until its bytes are copied. Here 258 bytes are needed and 129 are available.
    b.Append(b.Data(), b.Size());
    EXPECT_EQ(Bytes(b), text + text);
}

TEST(ByteBufferTest, FailedAppendThrowsAndKeepsTheBytes) {
    ByteBuffer b("abc", 3);
    const std::string big(200, 'z');
    {
        qv::test::ScopedAllocationFailure fail(0);
        EXPECT_THROW(b.Append(big.data(), 200), std::bad_alloc);
    }
    EXPECT_EQ(Bytes(b), "abc");
    EXPECT_EQ(b.Capacity(), 131u);

    ByteBuffer null;
    {
        qv::test::ScopedAllocationFailure fail(0);
        EXPECT_THROW(null.Append("a", 1), std::bad_alloc);
    }
    EXPECT_TRUE(null.IsNull());
    {
        qv::test::ScopedAllocationFailure fail(1);  // the representation, then not its bytes
        EXPECT_THROW(null.Append("a", 1), std::bad_alloc);
        // The one permitted allocation was used up by the append above, so this constructor is
        // refused as well.
        EXPECT_THROW(ByteBuffer(64u), std::bad_alloc);
    }
    EXPECT_TRUE(null.IsNull());

    const ByteBuffer shared(b);
    {
        qv::test::ScopedAllocationFailure fail(0);
        // There is room for one more byte in the capacity of 131, but the block is shared, so
        // appending needs a copy and therefore memory.
        EXPECT_THROW(b.Append("d", 1), std::bad_alloc);
    }
    EXPECT_EQ(b.Data(), shared.Data()) << "still sharing after a failed copy";
    EXPECT_EQ(Bytes(b), "abc");
}

TEST(ByteBufferTest, SizesPastThirtyTwoBitsThrowBeforeAllocating) {
    ByteBuffer b("a", 1);
    const std::uint32_t allocations = qv::test::AllocationCount();
    // One byte held plus 0xFFFFFFFF makes 2 to the power of 32, which a 32-bit size would wrap to
    // 0. The check must come first, as the source is far shorter than the length claims.
    EXPECT_THROW(b.Append("x", 0xFFFFFFFFu), tq::pql::exception::OutOfRange);
    EXPECT_EQ(qv::test::AllocationCount(), allocations);
    EXPECT_EQ(Bytes(b), "a");
}

TEST(ByteBufferTest, CopiesMayBeMadeAndDroppedOnSeveralThreads) {
    const ByteBuffer original("shared bytes", 12);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&original] {
            // Each round takes two references and drops them, on four threads at once. A lost
            // decrement would leave the original shared for ever; a lost increment could free the
            // bytes while they are in use.
            for (int i = 0; i < 20000; ++i) {
                ByteBuffer copy(original);
                ByteBuffer another;
                another = copy;
            }
        });
    }
    // Joining comes before the checks: until then the threads may still hold copies, and they use
    // the original by reference.
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_FALSE(original.IsShared()) << "every copy's reference was returned";
    EXPECT_EQ(Bytes(original), "shared bytes");
}

}  // namespace
