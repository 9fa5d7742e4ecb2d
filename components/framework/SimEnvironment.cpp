// Map: reading a variable, the items of a list, statuses and milliseconds, the three settings.
#include "SimEnvironment.h"

#include "SimState.h"
#include "foundation/Win32.h"

namespace tq::sim {

namespace {

constexpr std::uint32_t MaxLatency = 10000;

// The variable's value; empty when it is unset, or when it grew while being read. A short value
// is read on the stack first, so that a variable that is unset or short (as the latency is) is
// read at every call without the heap's lock, and a longer one takes a second read.
std::u16string Variable(const wchar_t* name) {
    wchar_t shortValue[64];
    const DWORD needed = GetEnvironmentVariableW(name, shortValue, 64);
    if (needed == 0) {
        return {};
    }
    if (needed < 64) {
        return std::u16string(reinterpret_cast<const char16_t*>(shortValue), needed);
    }
    std::u16string value(needed, u'\0');
    const DWORD n = GetEnvironmentVariableW(name, reinterpret_cast<wchar_t*>(&value[0]), needed);
    value.resize(n < needed ? n : 0);
    return value;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// text[begin, end) without the blanks around it.
std::u16string Trimmed(const std::u16string& text, std::size_t begin, std::size_t end) {
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Whether `match` answers true for an item of the ';'-separated list; items are trimmed, empty
// ones skipped.
template <typename Match>
bool AnyItem(const std::u16string& list, Match match) {
    std::size_t begin = 0;
    while (begin <= list.size()) {
        std::size_t end = list.find(u';', begin);
        if (end == std::u16string::npos) {
            end = list.size();
        }
        const std::u16string item = Trimmed(list, begin, end);
        if (!item.empty() && match(item)) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

// The value of a digit in `base` (10 or 16), or -1.
int DigitValue(char16_t c, unsigned base) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    const char16_t lower = static_cast<char16_t>(c | 0x20);
    return base == 16 && lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : -1;
}

// Decimal from -2147483648 to 4294967295 (the 32 bits as they stand), or 0x and 1 to 8 hex
// digits.
bool ReadStatus(const std::u16string& text, std::int32_t& status) {
    const bool hex = text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X');
    const bool negative = !hex && !text.empty() && text[0] == u'-';
    const std::size_t first = hex ? 2 : negative ? 1 : 0;
    const unsigned base = hex ? 16 : 10;
    if (first >= text.size() || text.size() - first > (hex ? 8u : 10u)) {
        return false;
    }
    std::uint64_t value = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) {
            return false;
        }
        value = value * base + static_cast<unsigned>(digit);
    }
    if (value > (negative ? 0x80000000ull : 0xFFFFFFFFull)) {
        return false;
    }
    status = static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? 0 - value : value));
    return true;
}

// Decimal digits alone, at most MaxLatency; anything else is 0.
std::uint32_t ReadLatency(const std::u16string& text) {
    std::uint32_t value = 0;
    for (char16_t c : text) {
        const int digit = DigitValue(c, 10);
        if (digit < 0) {
            return 0;
        }
        value = value * 10 + static_cast<unsigned>(digit);
        if (value > MaxLatency) {
            return 0;
        }
    }
    return value;
}

}  // namespace

bool ListedUnreachable(const std::u16string& target) noexcept {
    try {
        const std::u16string list = Variable(L"QUORVEL_SIM_UNREACHABLE");
        if (list.empty()) return false;  // unset, as at most calls: no key to make
        const std::u16string key = TargetKey(target);
        return AnyItem(list, [&](const std::u16string& item) { return TargetKey(item) == key; });
    } catch (...) {
        return false;  // memory ran out: the variable reads as unset
    }
}

bool RefusesChanges(const std::u16string& target, std::int32_t& status) noexcept {
    try {
        const std::u16string list = Variable(L"QUORVEL_SIM_REFUSE");
        if (list.empty()) return false;
        const std::u16string key = TargetKey(target);
        return AnyItem(list, [&](const std::u16string& item) {
            const std::size_t equals = item.find(u'=');
            return equals != std::u16string::npos && TargetKey(Trimmed(item, 0, equals)) == key &&
                   ReadStatus(Trimmed(item, equals + 1, item.size()), status);
        });
    } catch (...) {
        return false;
    }
}

void WaitLatency() noexcept {
    try {
        const std::uint32_t milliseconds = ReadLatency(Variable(L"QUORVEL_SIM_LATENCY_MS"));
        if (milliseconds != 0) {
            Sleep(milliseconds);
        }
    } catch (...) {
        // memory ran out: no wait
    }
}

}  // namespace tq::sim
