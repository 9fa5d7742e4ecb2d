// HostLookup on the system resolver (loopback names only) and on the stand-in resolver of the
// system-call table; GetHostName's chain of sources.
#include <gtest/gtest.h>

#include <memory>

#include "FakeSystem.h"
#include "RegistrySandbox.h"
#include "TextHelpers.h"
#include "foundation/Exceptions.h"
#include "osdep/HostLookup.h"

using namespace tq::pql;
using namespace tq::pql::osdep;
using qv::test::FakeRecord;
using qv::test::FakeSystem;
using qv::test::Wide;

namespace {

// Shorthand for expected values. It builds them with FromText, while the addresses under test come
// out of the resolver's records.
IPAddress Address(const char* text) { return IPAddress::FromText(text); }

// Tests in this fixture run against the fake's system-call table. The test framework builds a new
// fixture for each test, so the table is installed before the test body and the guard ends with
// it.
class FakeResolverTest : public ::testing::Test {
protected:
    FakeSystem& fake = FakeSystem::Get();
    // Must stay below the fake member: members are initialised in declaration order, and this
    // initialiser already uses the reference.
    ScopedSystemCalls calls{fake.Install()};
};

}  // namespace

TEST(HostLookupTest, SystemResolverAnswersLoopbackNames) {
    const HostLookup numeric(Wide(u"127.0.0.1"), 0);
    const std::vector<IPAddress> numericAddresses = numeric.Addresses();
    ASSERT_FALSE(numericAddresses.empty());
    EXPECT_EQ(numericAddresses[0], Address("127.0.0.1"));

    const HostLookup v4Only(Wide(u"localhost"), ResolveIPv4Only);
    const std::vector<IPAddress> addresses = v4Only.Addresses();
    ASSERT_FALSE(addresses.empty());
    // Every entry is checked, because one IPv6 result would show that the IPv4 restriction did not
    // reach the resolver.
    for (const IPAddress& address : addresses) {
        EXPECT_EQ(address.Family(), IPFamily::IPv4);
        EXPECT_TRUE(address.IsLoopback());
    }
}

// No answer is registered for this name, so the constructor itself must throw; no half-built
// lookup is ever handed out.
TEST_F(FakeResolverTest, FailureThrowsNotResolved) {
    try {
        HostLookup lookup(Wide(u"no-such-host"), 0);
        FAIL() << "an unknown name must throw";
    } catch (const NotResolvedException& e) {
        EXPECT_STREQ(e.what(), "Not able to resolve the network name or address");
        EXPECT_EQ(e.GetErrorCode(), -1);
        EXPECT_NE(std::string(e.GetFile()).find("HostLookup"), std::string::npos);
    }
    // A count of one shows that the failure is not retried before it is reported.
    EXPECT_EQ(fake.LookupCount("no-such-host"), 1);
}

TEST_F(FakeResolverTest, OptionsBecomeHints) {
    // The name needs an answer, or the constructor would throw before the hints could be read. The
    // last row sets bits 1, 8 and 0x100, which must change neither hint.
    fake.SetAnswer("host", {{"10.0.0.1", ""}});
    const std::tuple<std::uint32_t, int, int> rows[] = {
        {0, AF_UNSPEC, 0},
        {ResolveIPv4Only, AF_INET, 0},
        {ResolveCanonicalName, AF_UNSPEC, AI_CANONNAME},
        {ResolveIPv4Only | ResolveCanonicalName, AF_INET, AI_CANONNAME},
        {1 | 8 | 0x100, AF_UNSPEC, 0},
    };
    for (const auto& [flags, family, hintFlags] : rows) {
        SCOPED_TRACE(flags);
        HostLookup lookup(Wide(u"host"), flags);
        EXPECT_EQ(fake.LastHintFamily(), family);
        EXPECT_EQ(fake.LastHintFlags(), hintFlags);
    }
}

TEST_F(FakeResolverTest, AddressesSkipEntriesWithoutUsableSocketAddress) {
    // Seven records give three addresses. The record without an address, the one of family 17 and
    // the two cut one byte short (15 of 16 for IPv4, 27 of 28 for IPv6) are passed over without an
    // error.
    FakeRecord noAddress{"", "name-only"};
    FakeRecord otherFamily{"10.0.0.2", "", 17};
    FakeRecord shortV4{"10.0.0.3", "", -1, 15};
    FakeRecord shortV6{"fe80::3", "", -1, 27};
    FakeRecord familyZero{"10.0.0.4", "", 0};
    fake.SetAnswer("host", {{"10.0.0.1", ""}, noAddress, otherFamily, shortV4, shortV6, familyZero, {"fe80::1%3", ""}});

    const HostLookup lookup(Wide(u"host"), 0);
    const std::vector<IPAddress> addresses = lookup.Addresses();
    ASSERT_EQ(addresses.size(), 3u);
    EXPECT_EQ(addresses[0], Address("10.0.0.1"));
    // Family zero is not skipped: it yields an empty address in its place, so callers must expect
    // entries of family None.
    EXPECT_EQ(addresses[1].Family(), IPFamily::None);
    EXPECT_EQ(addresses[2], Address("fe80::1"));
    EXPECT_EQ(addresses[2].ScopeId(), 3u);
}

TEST_F(FakeResolverTest, CanonicalNamesStartWithTheFirstEntry) {
    fake.SetAnswer("host", {{"10.0.0.1", ""}, {"10.0.0.2", "a.test"}, {"10.0.0.3", ""}, {"10.0.0.4", "b.test"}});
    fake.SetAnswer("named", {{"10.0.0.1", "first.test"}, {"10.0.0.2", ""}});
    // The lookup is a temporary that ends with this statement, so the names read below must not
    // depend on it. The first record's name is kept even when empty, but later empty ones are
    // dropped: four records give "", "a.test" and "b.test".
    const std::vector<StringBase<char>> names = HostLookup(Wide(u"host"), ResolveCanonicalName).CanonicalNames();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], StringBase<char>(""));
    EXPECT_EQ(names[1], StringBase<char>("a.test"));
    EXPECT_EQ(names[2], StringBase<char>("b.test"));
    // Flags are 0 here, yet the name is still returned: the list follows what the records hold,
    // not what was asked for.
    const std::vector<StringBase<char>> named = HostLookup(Wide(u"named"), 0).CanonicalNames();
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0], StringBase<char>("first.test"));
}

TEST_F(FakeResolverTest, NameIsConvertedToTheAnsiCodePage) {
    // The answer is filed under the single byte E9, as in code page 1252. A UTF-8 conversion would
    // look up C3 A9 instead, find nothing and throw.
    fake.SetAnswer("caf\xe9", {{"10.0.0.1", ""}});
    const HostLookup lookup(Wide(u"caf\u00e9"), 0);
    EXPECT_EQ(lookup.Addresses().size(), 1u);
}

TEST_F(FakeResolverTest, HostNameSources) {
    struct Row {
        const char* hostName;
        const char* computerName;
        const char16_t* expected;
    };
    // Leading blanks and tabs are skipped and the name ends at the next one, so "  \tqvhost
    // second" gives "qvhost". A blank host name falls through to the computer name, cut the same
    // way, and two empty names end at "localhost".
    const Row rows[] = {
        {"qvhost", "COMP", u"qvhost"}, {"  \tqvhost second", "COMP", u"qvhost"},
        {"a\tb", "COMP", u"a"},        {"", " COMP x", u"COMP"},
        {"   ", "COMP", u"COMP"},      {"", "", u"localhost"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hostName);
        fake.SetHostName(row.hostName);
        fake.SetComputerName(row.computerName);
        EXPECT_EQ(GetHostName(), Wide(row.expected));
    }
    qv::test::RegistrySandbox registry;
    registry.SetString(KEY_WOW64_32KEY, L"Sorvan", L"MachineName", L"Cell-7");
    EXPECT_EQ(GetHostName(), Wide(u"Cell-7")) << "the registry name wins over gethostname";
    // Both fake names are still empty from the last row, so treating an empty registry value as
    // absent would give "localhost" here.
    registry.SetString(KEY_WOW64_32KEY, L"Sorvan", L"MachineName", L"");
    EXPECT_EQ(GetHostName(), Wide(u"")) << "even when it is empty";
}
