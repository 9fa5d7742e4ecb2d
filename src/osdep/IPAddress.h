// One IPv4 or IPv6 address with its family and IPv6 zone: parsed from text, converted from the
// system's socket addresses, compared, and tested for loopback and unspecified. Part of the
// portable core: no system header beyond foundation/.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"

namespace tq::pql::osdep {

enum class IPFamily : std::uint8_t { None = 0, IPv4 = 1, IPv6 = 2 };

class IPAddress {
public:
    // Socket address families as the system's socket layer numbers them.
    static constexpr std::uint16_t SocketFamilyUnspecified = 0;
    static constexpr std::uint16_t SocketFamilyIPv4 = 2;
    static constexpr std::uint16_t SocketFamilyIPv6 = 23;

    // The empty address: family None, every byte and the zone 0.
    IPAddress() = default;
    void Reset() { *this = IPAddress(); }

    // True and the address, or false (the address is then empty). The empty text is the empty
    // address. Dotted IPv4 needs exactly 4 decimal parts; the colon form takes 3 to 8 groups,
    // at most one "::" gap, an IPv4 tail and a "%zone" number. Never throws for bad text.
    bool Parse(const StringBase<char>& text);
    // Converts the text to the ANSI code page first; a character without an exact counterpart
    // there makes it no address.
    bool Parse(const StringBase<wchar>& text);
    // As Parse, but text that is no address throws InvalidArgument.
    void FromString(const StringBase<char>& text);
    // A new address from a text that must be one (FromString's rules).
    static IPAddress FromText(const char* text);
    // From a system socket address of `length` bytes: family 0 gives the empty address, 2 an
    // IPv4 address (length at least 16), 23 an IPv6 address with its scope id (length at least
    // 28). Other families, short lengths and a null pointer throw InvalidArgument.
    void FromSocketAddress(const void* address, std::uint32_t length);
    // IPv4 from exactly 4 bytes, IPv6 from exactly 16; the zone is cleared. Else InvalidArgument.
    void FromBytes(IPFamily family, const std::uint8_t* data, std::uint32_t length);

    // The 4 bytes of an IPv4 address as one value in network byte order; InvalidOperation for
    // any other family.
    std::uint32_t GetIPv4() const;
    // 0.0.0.0, or IPv6 with every byte 0; never the empty address.
    bool IsUnspecified() const;
    // Any 127.x.x.x, or exactly ::1; never the empty address.
    bool IsLoopback() const;

    IPFamily Family() const { return family_; }
    const std::uint8_t* Bytes() const { return bytes_; }
    std::uint32_t ScopeId() const { return scopeId_; }

    // -1, 0 or 1: by family (None < IPv4 < IPv6), then by the family's bytes from the first as
    // unsigned numbers. The zone is ignored.
    static int Compare(const IPAddress& a, const IPAddress& b);

private:
    std::uint8_t bytes_[16] = {};
    std::uint32_t scopeId_ = 0;
    IPFamily family_ = IPFamily::None;
};

inline bool operator==(const IPAddress& a, const IPAddress& b) { return IPAddress::Compare(a, b) == 0; }
inline bool operator!=(const IPAddress& a, const IPAddress& b) { return IPAddress::Compare(a, b) != 0; }

}  // namespace tq::pql::osdep
