// Time base of the local adapter cache: a 128-bit fixed-point count of seconds since
// 1904-01-01 00:00 UTC (high half signed whole seconds, low half the fraction in 2^-64 s).
// Durations use the same form.
#pragma once

#include <cstdint>

namespace tq::pql::osdep {

struct Timestamp {
    std::int64_t seconds = 0;
    std::uint64_t fraction = 0;

    // The smallest value, which stands for "never".
    static Timestamp Never() { return Timestamp{INT64_MIN, 0}; }
    static Timestamp FromSeconds(std::int64_t whole) { return Timestamp{whole, 0}; }
    // From a system time in 100-nanosecond units since 1601-01-01.
    static Timestamp FromFileTime(std::uint64_t fileTime);
    // The system clock, read through the clock entry of the system-call table.
    static Timestamp Now();
};

// |a - b| is at most `limit` (a non-negative duration); exact over the whole range, "never"
// included.
bool DistanceAtMost(const Timestamp& a, const Timestamp& b, const Timestamp& limit);

}  // namespace tq::pql::osdep
