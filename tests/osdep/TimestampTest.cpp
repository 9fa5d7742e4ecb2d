// The cache's time base: FILETIME to 1904-based fixed-point seconds, and the distance test of
// the refresh rule across the whole range, "never" included.
#include <gtest/gtest.h>

#include "osdep/Timestamp.h"

using tq::pql::osdep::DistanceAtMost;
using tq::pql::osdep::Timestamp;

namespace {

// FILETIME counts 100 ns ticks from 1601, so this is the tick count at the start of 1904:
// 9561628800 seconds times 10^7.
constexpr std::uint64_t At1904 = 95616288000000000ull;
// The fraction counts units of 2^-64 second, which makes 2^63 half a second.
constexpr std::uint64_t Half = 1ull << 63;

}  // namespace

TEST(TimestampTest, FromFileTime) {
    struct Row {
        std::uint64_t fileTime;
        std::int64_t seconds;
        std::uint64_t fraction;
    };
    // The seconds round towards minus infinity and the fraction is never negative: 5000000 ticks
    // before 1904 is -0.5 s, held as -1 plus one half.
    const Row rows[] = {
        {At1904, 0, 0},
        {At1904 + 15000000, 1, Half},
        {At1904 - 5000000, -1, Half},
        {At1904 + 1, 0, 1844674407370ull},  // 100 ns = 2^64 / 10^7, rounded down
        {0, -9561628800, 0},
        {At1904 + 9999999, 0, 18446742229035144245ull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fileTime);
        const Timestamp t = Timestamp::FromFileTime(row.fileTime);
        EXPECT_EQ(t.seconds, row.seconds);
        EXPECT_EQ(t.fraction, row.fraction);
    }
    EXPECT_GT(Timestamp::FromFileTime(UINT64_MAX).seconds, 0) << "out-of-range system times do not wrap";
}

TEST(TimestampTest, DistanceAtMost) {
    // Starting at a half leaves room to move the fraction by one unit either way, so the limit is
    // tested to 2^-64 second.
    const Timestamp now{3800000000, Half};
    const Timestamp ten = Timestamp::FromSeconds(10);
    EXPECT_TRUE(DistanceAtMost(now, now, Timestamp::FromSeconds(0)));
    EXPECT_TRUE(DistanceAtMost(now, Timestamp{3800000010, Half}, ten));
    EXPECT_FALSE(DistanceAtMost(now, Timestamp{3800000010, Half + 1}, ten));
    EXPECT_TRUE(DistanceAtMost(Timestamp{3799999990, Half}, now, ten)) << "earlier by exactly the limit";
    EXPECT_FALSE(DistanceAtMost(Timestamp{3799999990, Half - 1}, now, ten));
    // "Never" is beyond every limit from a real time, even INT64_MAX seconds, yet at distance 0
    // from itself.
    EXPECT_FALSE(DistanceAtMost(Timestamp::Never(), now, Timestamp::FromSeconds(4294967295)));
    EXPECT_FALSE(DistanceAtMost(now, Timestamp::Never(), Timestamp::FromSeconds(INT64_MAX)));
    EXPECT_TRUE(DistanceAtMost(Timestamp::Never(), Timestamp::Never(), Timestamp::FromSeconds(0)));
}
