// IPAddress parsing (the library's own rules, which differ from inet_pton on purpose),
// socket-address conversion, comparison and the loopback / unspecified tests.
#include <gtest/gtest.h>

#include <random>

#include "TextHelpers.h"
#include "foundation/Exceptions.h"
#include "osdep/IPAddress.h"
#include "osdep/Winsock.h"

using namespace tq::pql;
using namespace tq::pql::osdep;

namespace {

// The check inside is not fatal: a text that fails to parse is reported with its wording, and the
// caller carries on with whatever address is left.
IPAddress Parsed(const char* text) {
    IPAddress address;
    EXPECT_TRUE(address.Parse(StringBase<char>(text))) << text;
    return address;
}

std::string Hex(const IPAddress& address) {
    static const char digits[] = "0123456789abcdef";
    const int size = address.Family() == IPFamily::IPv4 ? 4 : address.Family() == IPFamily::IPv6 ? 16 : 0;
    std::string out;
    for (int i = 0; i < size; ++i) {
        out += digits[address.Bytes()[i] >> 4];
        out += digits[address.Bytes()[i] & 15];
    }
    return out;
}

bool IsEmptyAddress(const IPAddress& address) {
    if (address.Family() != IPFamily::None || address.ScopeId() != 0) return false;
    // All sixteen bytes are checked whatever the family was before, so leftovers of an earlier
    // address count as a failure even though the family is None.
    for (int i = 0; i < 16; ++i) {
        if (address.Bytes()[i] != 0) return false;
    }
    return true;
}

}  // namespace

TEST(IPAddressTest, ParsesByTheLibrarysRules) {
    struct Row {
        const char* text;
        IPFamily family;
        const char* hex;
        std::uint32_t scope;
    };
    // A dotted tail fills the last four bytes, and "::" may stand for a single zero group, as in
    // "1:2:3::5:6:7:8". In "1.2.3.-1" the last part becomes 256 - 1 = 255, hence ff. The zone is a
    // full unsigned 32-bit number, with 4294967295 as its largest value.
    const Row rows[] = {
        {"10.0.0.1", IPFamily::IPv4, "0a000001", 0},
        {"255.255.255.255", IPFamily::IPv4, "ffffffff", 0},
        {"+1.2.3.4", IPFamily::IPv4, "01020304", 0},  // strict decimal reading accepts a plus sign
        {"1.2.3.-1", IPFamily::IPv4, "010203ff", 0},  // and negates modulo 256
        {"::", IPFamily::IPv6, "00000000000000000000000000000000", 0},
        {"::1", IPFamily::IPv6, "00000000000000000000000000000001", 0},
        {"::ffff:10.0.0.1", IPFamily::IPv6, "00000000000000000000ffff0a000001", 0},
        {"::1.2.3.4", IPFamily::IPv6, "00000000000000000000000001020304", 0},
        {"1:2:3:4:5:6:1.2.3.4", IPFamily::IPv6, "00010002000300040005000601020304", 0},
        {"fe80::1%4", IPFamily::IPv6, "fe800000000000000000000000000001", 4},
        {"1:2:3:4:5:6:7:8", IPFamily::IPv6, "00010002000300040005000600070008", 0},
        {"1:2:3::5:6:7:8", IPFamily::IPv6, "00010002000300000005000600070008", 0},
        {"FFFF:aBcD::", IPFamily::IPv6, "ffffabcd000000000000000000000000", 0},
        {"::0x1F", IPFamily::IPv6, "0000000000000000000000000000001f", 0},
        {"1::%4294967295", IPFamily::IPv6, "00010000000000000000000000000000", 4294967295u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const IPAddress address = Parsed(row.text);
        EXPECT_EQ(address.Family(), row.family);
        EXPECT_EQ(Hex(address), row.hex);
        EXPECT_EQ(address.ScopeId(), row.scope);
    }
}

TEST(IPAddressTest, RejectsTextThatIsNoAddress) {
    // Several rows sit just past a limit: 256 in a byte, 10000 hex in a 16-bit group, 4294967296
    // in a zone. Seven groups plus a dotted tail would need 18 bytes. A closing "::" after seven
    // groups is refused, although one between seven groups is accepted above. Zones belong to IPv6
    // only, and blanks are not trimmed.
    const char* rows[] = {
        "10.0.0.256",
        "10.0.0",
        "1.2.3.4.",
        "1..2.3",
        " 1.2.3.4",
        "1.2.3.4 ",
        "1.2.3.4%5",
        "a.b.c.d",
        "127.0.0.1:80",
        "[::1]",
        "fe80::1%",
        "fe80::1%x",
        "fe80::1%4%5",
        "fe80::1% 4",
        "1::%4294967296",
        "1::2::3",
        "1:2:3",
        ":",
        "::::",
        "1:2:3:4:5:6:7:8:9",
        "1:2:3:4:5:6:7::",
        "1:2:3:4:5:6:7:",
        "12345::1",
        "10000::1",
        "g::1",
        "1:2:3:4:5:6:7:1.2.3.4",
        "::1.2.3",
        "::1.2.3.256",
        "localhost",
    };
    for (const char* text : rows) {
        SCOPED_TRACE(text);
        // Starts from a real address, so the check below proves that a failed parse clears old
        // contents and does not merely leave them alone.
        IPAddress address = Parsed("10.0.0.1");
        EXPECT_FALSE(address.Parse(StringBase<char>(text)));
        EXPECT_TRUE(IsEmptyAddress(address)) << "a failed parse leaves the empty address";
    }
}

TEST(IPAddressTest, EmptyTextIsTheEmptyAddress) {
    IPAddress address = Parsed("::1");
    // Empty text succeeds, so a true answer alone does not promise a usable family; callers that
    // need one must check for None. Starting from "::1" shows that the loopback state is cleared
    // too.
    EXPECT_TRUE(address.Parse(StringBase<char>("")));
    EXPECT_TRUE(IsEmptyAddress(address));
    EXPECT_FALSE(address.IsLoopback());
    EXPECT_FALSE(address.IsUnspecified());
    EXPECT_EQ(IPAddress::Compare(address, IPAddress()), 0);
}

TEST(IPAddressTest, WideTextAndFromString) {
    IPAddress address;
    ASSERT_TRUE(address.Parse(qv::test::Wide(u"fe80::1%4")));
    EXPECT_EQ(address.ScopeId(), 4u);
    // A character outside ASCII in wide text is answered with false, like other bad text, and not
    // with an exception.
    EXPECT_FALSE(address.Parse(qv::test::Wide(u"fe80::\u00e91")));

    // Follows the same rules as Parse but reports bad text by throwing, here for an address with
    // only three parts.
    address.FromString(StringBase<char>("10.1.2.3"));
    EXPECT_EQ(Hex(address), "0a010203");
    try {
        address.FromString(StringBase<char>("10.1.2"));
        FAIL() << "FromString must throw for text that is no address";
    } catch (const exception::InvalidArgument& e) {
        EXPECT_NE(std::string(e.GetFile()).find("IPAddress"), std::string::npos);
    }
}

// Equality looks at the address without its zone, so two link-local addresses on different
// interfaces compare equal. Tests and callers that care about the zone must compare ScopeId
// separately.
TEST(IPAddressTest, ZoneIsIgnoredByComparison) {
    EXPECT_EQ(Parsed("fe80::1%4"), Parsed("fe80::1"));
    EXPECT_EQ(Parsed("fe80::1%4"), Parsed("fe80::1%9"));
    EXPECT_NE(Parsed("fe80::1"), Parsed("fe80::2"));
}

TEST(IPAddressTest, CompareOrdersFamilyThenUnsignedBytes) {
    const char* ascending[] = {"",   "0.0.0.0", "10.0.0.1",        "127.0.0.1", "200.0.0.1", "255.255.255.255",
                               "::", "::1",     "::ffff:10.0.0.1", "fe80::1",   "ffff::"};
    const std::size_t count = sizeof ascending / sizeof ascending[0];
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < count; ++j) {
            SCOPED_TRACE(std::string(ascending[i]) + " vs " + ascending[j]);
            // Each pair is compared in both directions and with itself, 121 in all, and the result
            // must be exactly -1, 0 or 1, not just the right sign.
            const int expected = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ(IPAddress::Compare(Parsed(ascending[i]), Parsed(ascending[j])), expected);
        }
    }
}

TEST(IPAddressTest, LoopbackAndUnspecified) {
    // All of 127.x.x.x counts as loopback, but for IPv6 only "::1" does; the IPv4 loopback written
    // in mapped form does not. "1::1" ends like the loopback address, so it shows that the leading
    // bytes are examined too.
    const std::tuple<const char*, bool, bool> rows[] = {
        {"127.0.0.1", true, false},
        {"127.200.1.1", true, false},
        {"128.0.0.1", false, false},
        {"::1", true, false},
        {"::ffff:127.0.0.1", false, false},
        {"0.0.0.0", false, true},
        {"::", false, true},
        {"::2", false, false},
        {"1::1", false, false},
    };
    for (const auto& [text, loopback, unspecified] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Parsed(text).IsLoopback(), loopback);
        EXPECT_EQ(Parsed(text).IsUnspecified(), unspecified);
    }
}

TEST(IPAddressTest, FromSocketAddress) {
    sockaddr_in6 v6 = {};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr.s6_addr[0] = 0xfe;
    v6.sin6_addr.s6_addr[1] = 0x80;
    v6.sin6_addr.s6_addr[15] = 7;
    v6.sin6_scope_id = 12;
    IPAddress address;
    address.FromSocketAddress(&v6, sizeof v6);
    EXPECT_EQ(Hex(address), "fe800000000000000000000000000007");
    EXPECT_EQ(address.ScopeId(), 12u);
    // One byte less than the full structure is refused, even though the address bytes themselves
    // would still fit.
    EXPECT_THROW(address.FromSocketAddress(&v6, sizeof v6 - 1), exception::InvalidArgument);

    sockaddr_in v4 = {};
    v4.sin_family = AF_INET;
    // htonl puts the number into network order, so memory holds 0a 00 01 02 on any host and the
    // bytes can be taken over as they are.
    v4.sin_addr.s_addr = htonl(0x0a000102);
    address.FromSocketAddress(&v4, sizeof v4);
    EXPECT_EQ(Hex(address), "0a000102");
    // The IPv4 structure has no zone, so the 12 read from the IPv6 one must not survive the reuse
    // of this object.
    EXPECT_EQ(address.ScopeId(), 0u);
    EXPECT_THROW(address.FromSocketAddress(&v4, sizeof v4 - 1), exception::InvalidArgument);

    sockaddr unspecified = {};
    // Two bytes cover just the family field. That is enough for the unspecified family, which
    // gives the empty address instead of an error.
    address.FromSocketAddress(&unspecified, 2);
    EXPECT_TRUE(IsEmptyAddress(address));

    sockaddr other = {};
    other.sa_family = 17;
    EXPECT_THROW(address.FromSocketAddress(&other, sizeof other), exception::InvalidArgument);
    // The structure is valid, but a length of 1 cannot even hold the family, so the length must be
    // checked before the family is read.
    EXPECT_THROW(address.FromSocketAddress(&v4, 1), exception::InvalidArgument);
    EXPECT_THROW(address.FromSocketAddress(nullptr, 16), exception::InvalidArgument);
}

TEST(IPAddressTest, FromBytesAndGetIPv4) {
    const std::uint8_t data[16] = {10, 0, 0, 9, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    IPAddress address = Parsed("fe80::1%4");
    // The object carries zone 4 beforehand; raw bytes bring no zone, so it must be back to 0
    // afterwards.
    address.FromBytes(IPFamily::IPv6, data, 16);
    EXPECT_EQ(address.ScopeId(), 0u);
    EXPECT_EQ(Hex(address), "0a00000905060708090a0b0c0d0e0f10");
    EXPECT_THROW(address.GetIPv4(), exception::InvalidOperation);

    address.FromBytes(IPFamily::IPv4, data, 4);
    // The value comes back in network order, ready for a socket address, so it is compared with
    // htonl of the number and not with the number itself.
    EXPECT_EQ(address.GetIPv4(), htonl(0x0a000009));
    // The length must match the family exactly: 16 bytes are too many for IPv4, not a buffer to
    // take four from. None is refused even with length 0, so this is no way to clear an address.
    EXPECT_THROW(address.FromBytes(IPFamily::IPv4, data, 16), exception::InvalidArgument);
    EXPECT_THROW(address.FromBytes(IPFamily::IPv6, data, 4), exception::InvalidArgument);
    EXPECT_THROW(address.FromBytes(IPFamily::None, data, 0), exception::InvalidArgument);
    EXPECT_EQ(Hex(address), "0a000009") << "a refused FromBytes leaves the address as it was";
    EXPECT_THROW(IPAddress().GetIPv4(), exception::InvalidOperation);
}

// Any text: Parse answers without throwing, and a false answer leaves the empty address.
TEST(IPAddressTest, AnyTextIsAnsweredSafely) {
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 random(5);
    const char alphabet[] = "0123456789abcdefABCDEFxX:.%+- \t";
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 48, ' ');
        // The minus one leaves out the terminating zero of the alphabet. A zero inside the text
        // would cut it short when it is passed on as a C string.
        for (char& c : text) c = alphabet[random() % (sizeof alphabet - 1)];
        IPAddress address;
        bool parsed = false;
        ASSERT_NO_THROW(parsed = address.Parse(StringBase<char>(text.c_str())));
        if (!parsed) {
            ASSERT_TRUE(IsEmptyAddress(address)) << text;
        } else if (!text.empty()) {
            // Only empty text may succeed without a family; anything else that parses must be IPv4
            // or IPv6.
            ASSERT_NE(address.Family(), IPFamily::None) << text;
        }
    }
    // Long runs of separators or digits must end in a plain false. The digit runs far exceed any
    // integer type, so a number that wrapped round could otherwise pass as a valid group or zone.
    const std::string longTexts[] = {std::string(10000, ':'), std::string(10000, '.'), std::string(10000, '1'),
                                     std::string(5000, '1') + "::" + std::string(5000, 'f'),
                                     "1::%" + std::string(10000, '9')};
    for (const std::string& text : longTexts) {
        IPAddress address;
        EXPECT_FALSE(address.Parse(StringBase<char>(text.c_str())));
    }
}
