// Unsigned 32-bit arithmetic that throws instead of wrapping. Sizes every string buffer and
// copy, the task-memory blocks and the growable tables of the library.
#pragma once

#include <cstdint>

#include "foundation/Exceptions.h"

namespace tq::pql {

// Each operation replaces the value with the exact result, or throws exception::OutOfRange and
// leaves the value unchanged.
class SafeInteger {
public:
    constexpr SafeInteger(std::uint32_t value = 0) noexcept : value_(value) {}  // NOLINT: implicit

    constexpr std::uint32_t Value() const noexcept { return value_; }
    constexpr operator std::uint32_t() const noexcept { return value_; }  // NOLINT: implicit

    SafeInteger& Add(std::uint32_t b) {
        if (b > static_cast<std::uint32_t>(~value_)) {
            TQ_THROW(exception::OutOfRange());
        }
        value_ += b;
        return *this;
    }

    SafeInteger& Multiply(std::uint32_t b) {
        const std::uint64_t product = static_cast<std::uint64_t>(value_) * b;
        if ((product >> 32) != 0) {
            TQ_THROW(exception::OutOfRange());
        }
        value_ = static_cast<std::uint32_t>(product);
        return *this;
    }

    SafeInteger& Double() {
        if ((value_ & 0x80000000u) != 0) {
            TQ_THROW(exception::OutOfRange());
        }
        value_ <<= 1;
        return *this;
    }

private:
    std::uint32_t value_;
};

// Convenience forms of the three checks on plain numbers.
inline std::uint32_t SafeAdd(std::uint32_t a, std::uint32_t b) { return SafeInteger(a).Add(b).Value(); }
inline std::uint32_t SafeMultiply(std::uint32_t a, std::uint32_t b) { return SafeInteger(a).Multiply(b).Value(); }
inline std::uint32_t SafeDouble(std::uint32_t a) { return SafeInteger(a).Double().Value(); }

}  // namespace tq::pql
