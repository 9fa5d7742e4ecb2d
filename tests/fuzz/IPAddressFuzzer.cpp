// IP address parsing and socket-address conversion on any bytes: a parse never throws, a
// refused text leaves the empty address, a narrow ASCII text and its wide form parse alike, an
// address rebuilt from its bytes equals it, and a socket address of any length is read within
// that length or refused with InvalidArgument.
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "foundation/Exceptions.h"
#include "foundation/StringBase.h"
#include "osdep/IPAddress.h"

namespace {

using qv::fuzz::Require;
using tq::pql::StringBase;
using tq::pql::wchar;
using tq::pql::osdep::IPAddress;
using tq::pql::osdep::IPFamily;

// Puts each input through three separate passes: as narrow text, as UTF-16 units and as a raw
// socket address. The two text passes hand their result to CheckParsed, which holds the rules
// common to both widths. Each pass starts from a fresh IPAddress and shares nothing with the
// others but the input, and a failed Require aborts the process.
bool IsEmptyAddress(const IPAddress& address) {
    if (address.Family() != IPFamily::None || address.ScopeId() != 0) return false;
    for (int i = 0; i < 16; ++i) {
        if (address.Bytes()[i] != 0) return false;
    }
    return true;
}

// Compares the scope by itself because == does not settle it: CheckParsed requires a rebuilt
// address with scope 0 to equal the parsed one, whatever scope that one has.
bool SameAddress(const IPAddress& a, const IPAddress& b) {
    return a.Family() == b.Family() && a.ScopeId() == b.ScopeId() && std::memcmp(a.Bytes(), b.Bytes(), 16) == 0;
}

void CheckParsed(const IPAddress& address, bool parsed, bool emptyText) {
    if (!parsed) {
        Require(IsEmptyAddress(address), "a refused text leaves the empty address");
        return;
    }
    // Works both ways: an empty text that parses must give None, and any other text that parses
    // must give another family.
    Require(emptyText == (address.Family() == IPFamily::None), "only the empty text is the empty address");
    Require(address == address && IPAddress::Compare(address, address) == 0, "an address equals itself");
    if (address.Family() == IPFamily::None) return;
    const std::uint32_t size = address.Family() == IPFamily::IPv4 ? 4 : 16;
    IPAddress rebuilt;
    rebuilt.FromBytes(address.Family(), address.Bytes(), size);
    Require(rebuilt == address && rebuilt.ScopeId() == 0, "an address rebuilt from its bytes equals it");
    Require(address.Family() != IPFamily::IPv4 || address.IsLoopback() == (address.Bytes()[0] == 127),
            "IPv4 loopback is 127.x.x.x");
    (void)address.IsUnspecified();
}

void CheckText(const std::uint8_t* data, std::size_t size) {
    const StringBase<char> narrow(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size));
    IPAddress address;
    const bool parsed = address.Parse(narrow);
    CheckParsed(address, parsed, size == 0);

    bool ascii = true;
    // One byte of 0x80 or more skips the wide comparison, since copying a byte into a unit keeps
    // its meaning only for ASCII.
    for (std::size_t i = 0; i < size; ++i) ascii = ascii && data[i] < 0x80;
    if (ascii) {
        StringBase<wchar> wide(static_cast<std::uint32_t>(size), wchar(0));
        for (std::size_t i = 0; i < size; ++i) wide[static_cast<std::uint32_t>(i)] = data[i];
        IPAddress fromWide;
        Require(fromWide.Parse(wide) == parsed, "the wide form of an ASCII text parses alike");
        Require(SameAddress(fromWide, address), "the wide form gives the same address");
    }

    IPAddress strict;
    // Require aborts instead of throwing, so a property broken inside the try cannot be swallowed
    // by the catch.
    try {
        strict.FromString(narrow);
        Require(parsed, "FromString takes only what Parse takes");
        Require(SameAddress(strict, address), "FromString gives Parse's address");
    } catch (const tq::pql::exception::InvalidArgument&) {
        Require(!parsed, "FromString refuses only what Parse refuses");
    }
}

// The same bytes as UTF-16 units, any of them: a parse answers without throwing.
void CheckWideUnits(const std::uint8_t* data, std::size_t size) {
    // An odd last byte is dropped: 5 bytes give 2 units, and the bytes 31 00 give the unit 0x0031,
    // the digit 1.
    StringBase<wchar> wide(static_cast<std::uint32_t>(size / 2), wchar(0));
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        wide[static_cast<std::uint32_t>(i / 2)] = static_cast<wchar>(data[i] | (data[i + 1] << 8));
    }
    IPAddress address;
    const bool parsed = address.Parse(wide);
    // Asks the string and not size, because a one-byte input gives no unit and so is an empty text
    // too.
    CheckParsed(address, parsed, wide.IsEmpty());
}

void CheckSocketAddress(const std::uint8_t* data, std::size_t size) {
    IPAddress address;
    try {
        // Empty input goes in as null with length 0 and has to be refused, or the size check after
        // the try fails.
        address.FromSocketAddress(size == 0 ? nullptr : data, static_cast<std::uint32_t>(size));
    } catch (const tq::pql::exception::InvalidArgument&) {
        return;
    }
    Require(size >= 2, "a socket address has a family");
    std::uint16_t family = 0;
    std::memcpy(&family, data, 2);
    Require(family == IPAddress::SocketFamilyUnspecified || family == IPAddress::SocketFamilyIPv4 ||
                family == IPAddress::SocketFamilyIPv6,
            "only the three families are taken");
    // The IPv4 address follows the 2-byte family and 2-byte port. The size is tested before
    // memcmp, so the comparison stays inside the input.
    Require(family != IPAddress::SocketFamilyIPv4 ||
                (address.Family() == IPFamily::IPv4 && size >= 16 && std::memcmp(address.Bytes(), data + 4, 4) == 0),
            "an IPv4 socket address gives its 4 bytes");
    // Here family, port and a 4-byte flow field come first, so the address starts at 8; the scope
    // after it makes up the 28 bytes.
    Require(family != IPAddress::SocketFamilyIPv6 ||
                (address.Family() == IPFamily::IPv6 && size >= 28 && std::memcmp(address.Bytes(), data + 8, 16) == 0),
            "an IPv6 socket address gives its 16 bytes");
    Require(family != IPAddress::SocketFamilyUnspecified || IsEmptyAddress(address),
            "family 0 gives the empty address");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Declared first, so its destructor counts the blocks after the three checks have released
    // their strings.
    const qv::fuzz::TaskMemoryBalance balance;
    CheckText(data, size);
    CheckWideUnits(data, size);
    CheckSocketAddress(data, size);
    return 0;
}
