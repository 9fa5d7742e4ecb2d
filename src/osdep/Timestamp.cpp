#include "osdep/Timestamp.h"

#include "osdep/SystemCalls.h"

namespace tq::pql::osdep {

namespace {

constexpr std::int64_t FileTimeUnitsPerSecond = 10000000;
// 100-nanosecond units from 1601-01-01 to 1904-01-01.
constexpr std::int64_t FileTimeAt1904 = 95616288000000000;

bool Less(const Timestamp& a, const Timestamp& b) {
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.fraction < b.fraction;
}

// floor(units * 2^64 / 10^7) for units below 10^7, without 128-bit arithmetic:
// 2^64 = q * 10^7 + r, so units * 2^64 / 10^7 = units * q + units * r / 10^7.
std::uint64_t FractionOfUnits(std::uint64_t units) {
    constexpr std::uint64_t perSecond = FileTimeUnitsPerSecond;
    constexpr std::uint64_t q = UINT64_MAX / perSecond;
    constexpr std::uint64_t r = UINT64_MAX - q * perSecond + 1;
    return units * q + units * r / perSecond;
}

}  // namespace

Timestamp Timestamp::FromFileTime(std::uint64_t fileTime) {
    // The system produces values below 2^63 only; larger ones are held at that bound so that the
    // subtraction cannot overflow.
    if (fileTime > static_cast<std::uint64_t>(INT64_MAX)) fileTime = static_cast<std::uint64_t>(INT64_MAX);
    const std::int64_t since1904 = static_cast<std::int64_t>(fileTime) - FileTimeAt1904;
    std::int64_t whole = since1904 / FileTimeUnitsPerSecond;
    std::int64_t rest = since1904 % FileTimeUnitsPerSecond;
    if (rest < 0) {
        rest += FileTimeUnitsPerSecond;
        --whole;
    }
    return Timestamp{whole, FractionOfUnits(static_cast<std::uint64_t>(rest))};
}

Timestamp Timestamp::Now() {
    FILETIME now = {};
    GetSystemCalls().getSystemTimeAsFileTime(&now);
    return FromFileTime((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

bool DistanceAtMost(const Timestamp& a, const Timestamp& b, const Timestamp& limit) {
    const Timestamp& later = Less(a, b) ? b : a;
    const Timestamp& earlier = Less(a, b) ? a : b;
    // The difference of the whole seconds lies in 0..2^64-1, so it is exact in unsigned form.
    std::uint64_t wholeDifference =
        static_cast<std::uint64_t>(later.seconds) - static_cast<std::uint64_t>(earlier.seconds);
    const std::uint64_t fractionDifference = later.fraction - earlier.fraction;
    if (later.fraction < earlier.fraction) --wholeDifference;
    const std::uint64_t limitWhole = static_cast<std::uint64_t>(limit.seconds);
    if (wholeDifference != limitWhole) return wholeDifference < limitWhole;
    return fractionDifference <= limit.fraction;
}

}  // namespace tq::pql::osdep
