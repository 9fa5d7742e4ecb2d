// Address parsing follows fixed rules of its own (they differ from the system's inet_pton):
// dotted parts and hexadecimal groups are read with the library's strict integer conversion,
// and the colon form is filled from its end towards its start.
#include "osdep/IPAddress.h"

#include <cstring>

#include "foundation/CodePage.h"
#include "foundation/Exceptions.h"
#include "foundation/IntegerConversion.h"
#include "foundation/Tokenizer.h"

namespace tq::pql::osdep {

namespace {

constexpr std::uint32_t IPv4Size = 4;
constexpr std::uint32_t IPv6Size = 16;

bool Contains(const StringBase<char>& text, char unit) { return text.Find(unit) != StringBase<char>::npos; }

// Dotted form: exactly four parts, each a strict decimal byte.
bool ParseIPv4(const char* text, std::uint32_t length, std::uint8_t (&out)[IPv4Size]) {
    const StringBase<char> whole(text, length);
    TokenList parts;
    std::uint32_t innerEmpty = 0;
    SplitTokens(whole, StringBase<char>("."), false, parts, innerEmpty);
    if (parts.size() != IPv4Size) return false;
    try {
        for (std::uint32_t i = 0; i < IPv4Size; ++i) {
            out[i] = StringToInteger<std::uint8_t>(text + parts[i].offset, parts[i].length, 10, true);
        }
    } catch (const exception::UnableToConvert&) {
        return false;
    }
    return true;
}

// Writes groups into a 16-byte buffer from its end towards its start and refuses to write more
// than the buffer holds.
class BackwardFill {
public:
    bool Put(const std::uint8_t* data, std::uint32_t count) {
        if (count > IPv6Size - written) return false;
        written += count;
        std::memcpy(buffer + IPv6Size - written, data, count);
        return true;
    }
    bool PutZeros(std::uint32_t count) {
        if (count > IPv6Size - written) return false;
        written += count;
        std::memset(buffer + IPv6Size - written, 0, count);
        return true;
    }
    bool Full() const { return written == IPv6Size; }
    const std::uint8_t* Data() const { return buffer; }

private:
    std::uint8_t buffer[IPv6Size] = {};
    std::uint32_t written = 0;
};

// Splits "address%zone" into the address part and the zone number; false when the zone is
// present but empty or not a strict decimal number.
bool SplitZone(const StringBase<char>& text, std::uint32_t& addressLength, std::uint32_t& zone) {
    addressLength = text.Size();
    zone = 0;
    const std::uint32_t percent = text.ReverseFind('%');
    if (percent == StringBase<char>::npos) return true;
    if (percent + 1 == text.Size()) return false;
    try {
        zone = StringToInteger<std::uint32_t>(text.CStr() + percent + 1, text.Size() - percent - 1, 10, true);
    } catch (const exception::UnableToConvert&) {
        return false;
    }
    addressLength = percent;
    return true;
}

// One group of the colon form, written by the rules of its length and position.
bool PutGroup(BackwardFill& fill, const char* group, std::uint32_t length, bool inner, int gapSize) {
    if (length == 0) {
        if (!inner) return true;
        return gapSize >= 0 && fill.PutZeros(static_cast<std::uint32_t>(gapSize));
    }
    if (length > 4) {
        std::uint8_t v4[IPv4Size];
        return !ParseIPv4(group, length, v4) || fill.Put(v4, IPv4Size);
    }
    const std::uint16_t value = StringToInteger<std::uint16_t>(group, length, 16, true);
    const std::uint8_t pair[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
    return fill.Put(pair, 2);
}

// Colon form: 3 to 8 groups, at most one inner empty group (the "::" gap), filled backwards.
bool ParseIPv6(const StringBase<char>& text, std::uint8_t (&out)[IPv6Size], std::uint32_t& zone) {
    std::uint32_t length = 0;
    if (!SplitZone(text, length, zone)) return false;
    const StringBase<char> address(text.CStr(), length);
    TokenList groups;
    std::uint32_t innerEmpty = 0;
    SplitTokens(address, StringBase<char>(":"), true, groups, innerEmpty);
    if (groups.size() < 3 || groups.size() > 8 || innerEmpty > 1) return false;

    int gapSize = static_cast<int>(IPv6Size);
    for (const TokenSpan& group : groups) {
        if (group.length > 4)
            gapSize -= 4;
        else if (group.length > 0)
            gapSize -= 2;
    }
    BackwardFill fill;
    try {
        for (std::size_t i = groups.size(); i-- > 0;) {
            const bool inner = i != 0 && i + 1 != groups.size();
            if (!PutGroup(fill, address.CStr() + groups[i].offset, groups[i].length, inner, gapSize)) return false;
        }
    } catch (const exception::UnableToConvert&) {
        return false;
    }
    if (!fill.Full()) return false;
    std::memcpy(out, fill.Data(), IPv6Size);
    return true;
}

}  // namespace

bool IPAddress::Parse(const StringBase<char>& text) {
    Reset();
    if (text.IsEmpty()) return true;
    if (Contains(text, ':')) {
        std::uint8_t v6[IPv6Size];
        std::uint32_t zone = 0;
        if (ParseIPv6(text, v6, zone)) {
            std::memcpy(bytes_, v6, IPv6Size);
            scopeId_ = zone;
            family_ = IPFamily::IPv6;
        }
    }
    if (family_ == IPFamily::None && Contains(text, '.')) {
        std::uint8_t v4[IPv4Size];
        if (ParseIPv4(text.CStr(), text.Size(), v4)) {
            std::memcpy(bytes_, v4, IPv4Size);
            family_ = IPFamily::IPv4;
        }
    }
    return family_ != IPFamily::None;
}

// A character without an exact counterpart in the ANSI code page makes the text no address (it
// must not turn into a look-alike digit or separator).
bool IPAddress::Parse(const StringBase<wchar>& text) {
    StringBase<char> narrow;
    if (!osdep::WideToAnsiExact(text, narrow)) {
        Reset();
        return false;
    }
    return Parse(narrow);
}

IPAddress IPAddress::FromText(const char* text) {
    IPAddress address;
    address.FromString(StringBase<char>(text));
    return address;
}

void IPAddress::FromString(const StringBase<char>& text) {
    if (!Parse(text)) {
        TQ_THROW(exception::InvalidArgument());
    }
}

void IPAddress::FromSocketAddress(const void* address, std::uint32_t length) {
    Reset();
    std::uint16_t socketFamily = 0;
    if (address == nullptr || length < sizeof socketFamily) {
        TQ_THROW(exception::InvalidArgument());
    }
    const auto* raw = static_cast<const std::uint8_t*>(address);
    std::memcpy(&socketFamily, raw, sizeof socketFamily);
    switch (socketFamily) {
    case SocketFamilyUnspecified: return;
    case SocketFamilyIPv4:  // family, port, then the 4-byte address at offset 4
        if (length < 16) break;
        std::memcpy(bytes_, raw + 4, IPv4Size);
        family_ = IPFamily::IPv4;
        return;
    case SocketFamilyIPv6:  // family, port, flow info, the 16-byte address at 8, scope id at 24
        if (length < 28) break;
        std::memcpy(bytes_, raw + 8, IPv6Size);
        std::memcpy(&scopeId_, raw + 24, sizeof scopeId_);
        family_ = IPFamily::IPv6;
        return;
    default: break;
    }
    TQ_THROW(exception::InvalidArgument());
}

void IPAddress::FromBytes(IPFamily newFamily, const std::uint8_t* data, std::uint32_t length) {
    const bool fits =
        (newFamily == IPFamily::IPv4 && length == IPv4Size) || (newFamily == IPFamily::IPv6 && length == IPv6Size);
    if (!fits || data == nullptr) {
        TQ_THROW(exception::InvalidArgument());
    }
    Reset();
    std::memcpy(bytes_, data, length);
    family_ = newFamily;
}

std::uint32_t IPAddress::GetIPv4() const {
    if (family_ != IPFamily::IPv4) {
        TQ_THROW(exception::InvalidOperation());
    }
    std::uint32_t value = 0;
    std::memcpy(&value, bytes_, IPv4Size);
    return value;
}

bool IPAddress::IsUnspecified() const {
    if (family_ == IPFamily::IPv4) return GetIPv4() == 0;
    if (family_ != IPFamily::IPv6) return false;
    for (std::uint8_t b : bytes_) {
        if (b != 0) return false;
    }
    return true;
}

bool IPAddress::IsLoopback() const {
    if (family_ == IPFamily::IPv4) return bytes_[0] == 127;
    if (family_ != IPFamily::IPv6) return false;
    for (std::uint32_t i = 0; i + 1 < IPv6Size; ++i) {
        if (bytes_[i] != 0) return false;
    }
    return bytes_[IPv6Size - 1] == 1;
}

int IPAddress::Compare(const IPAddress& a, const IPAddress& b) {
    if (a.family_ != b.family_) return a.family_ < b.family_ ? -1 : 1;
    const std::uint32_t size = a.family_ == IPFamily::IPv4 ? IPv4Size : a.family_ == IPFamily::IPv6 ? IPv6Size : 0;
    const int order = size == 0 ? 0 : std::memcmp(a.bytes_, b.bytes_, size);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace tq::pql::osdep
