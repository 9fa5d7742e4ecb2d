// The local adapter cache and the local-target rule on stand-ins for the resolver, the adapter
// list, the clock and the host names (FakeSystem), so that nothing depends on this machine's
// network. The settings file "sorvan.ini" is read from the folder of the module that holds the
// library's code, which the fixture makes a fresh folder (the module-file-name call answers a
// file in it), while another fresh folder is the current directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "FakeSystem.h"
#include "RegistrySandbox.h"
#include "TempDirectory.h"
#include "TaskMemorySpy.h"
#include "TextHelpers.h"
#include "foundation/ModuleCalls.h"
#include "osdep/HostInfo.h"
#include "osdep/LocalTarget.h"
#include "osdep/LocalTargetCache.h"

using namespace tq::pql;
using namespace tq::pql::osdep;
using qv::test::FakeAdapter;
using qv::test::FakeSystem;
using qv::test::Wide;

namespace {

// Has to equal the time that FakeSystem::Install sets, because the tests reckon cache ages from
// it.
constexpr std::uint64_t Start = 130000000000000000ull;  // the stand-in clock's start
constexpr std::uint64_t Second = 10000000;              // FILETIME units

IPAddress Address(const char* text) { return IPAddress::FromText(text); }

// IPv6 addresses are shortened to their first two bytes and the last one, without the zone:
// fe80::5%2 becomes "v6:fe80..05".
std::string Join(const std::vector<IPAddress>& addresses) {
    std::string out;
    for (const IPAddress& address : addresses) {
        char text[64];
        const std::uint8_t* b = address.Bytes();
        if (address.Family() == IPFamily::IPv4) {
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        } else {
            std::snprintf(text, sizeof text, "v6:%02x%02x..%02x", b[0], b[1], b[15]);
        }
        out += (out.empty() ? "" : " ") + std::string(text);
    }
    return out;
}

// Names are parted by a bar because a name may itself contain blanks.
std::string Join(const std::vector<StringBase<wchar>>& names) {
    std::string out;
    for (const StringBase<wchar>& name : names) out += (out.empty() ? "" : "|") + qv::test::ToUtf8(name);
    return out;
}

// The file that the module-file-name call names for the module that holds the library's code
// (this program); other modules get the system's answer.
std::string gOwnModuleFile;

DWORD WINAPI OwnModuleFileName(HMODULE module, char* path, DWORD size) {
    if (module != GetModuleHandleW(nullptr)) return GetModuleFileNameA(module, path, size);
    const DWORD length = static_cast<DWORD>(gOwnModuleFile.size());
    if (length >= size) return 0;
    std::memcpy(path, gOwnModuleFile.c_str(), length + 1);
    return length;
}

tq::pql::ModuleCalls WithOwnModuleIn(const qv::test::TempDirectory& folder) {
    gOwnModuleFile = folder.File("quorvel.dll");
    tq::pql::ModuleCalls calls;
    calls.getModuleFileNameA = &OwnModuleFileName;
    return calls;
}

class HostInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An instance left from before would hold names and addresses of another setup.
        HostInfo::DestroyInstance();
        fake.SetHostName("qvhost");
        fake.SetComputerName("QVBOX");
        fake.SetAnswer("qvhost", {{"10.1.1.5", "qvhost.corp.test"}, {"fe80::5%2", ""}});
        fake.SetAdapters(
            {FakeAdapter{6, 6, {"10.1.1.5", "fe80::5%2", "192.168.7.7"}}, FakeAdapter{131, 6, {"10.3.3.3"}}});
    }
    void TearDown() override { HostInfo::DestroyInstance(); }

    // Tests write the file before they first use the instance, which takes its interval from it.
    void WriteSettings(const std::string& text) { folder.Write("sorvan.ini", text); }
    bool Local(const char* address) { return HostInfo::Instance().IsLocalAddress(Address(address)); }
    bool LocalHost(const char16_t* target) { return IsLocalHost(Wide(target)); }
    // The table's answer for exactly this text: 1 local, 0 not local, -1 none.
    int Remembered(const char16_t* target) {
        bool local = false;
        return LocalTargetDecisions().Find(Wide(target), local) ? local : -1;
    }

    FakeSystem& fake = FakeSystem::Get();
    ScopedSystemCalls calls{fake.Install()};
    qv::test::TempDirectory current{true};
    qv::test::TempDirectory folder;
    tq::pql::ScopedModuleCalls moduleCalls{WithOwnModuleIn(folder)};
};

}  // namespace

TEST_F(HostInfoTest, ConstructionLearnsTheOwnNameAndFixedNames) {
    fake.SetAnswer("qvhost", {{"10.1.1.5", "qvhost.corp.test"},
                              {"127.0.0.1", ""},
                              {"10.1.1.5", "QVHOST.corp.test"},
                              {"::", ""},
                              {"fe80::5%2", "alias.test"}});
    // Differs from the host name only in case, so the list keeps the host name's spelling and
    // gains no second entry.
    fake.SetComputerName("QVHOST");
    HostInfo& info = HostInfo::Instance();
    EXPECT_EQ(Join(info.LocalNames()), "qvhost.corp.test|alias.test|localhost|qvhost");
    EXPECT_EQ(Join(info.CachedAddresses()), "10.1.1.5 v6:fe80..05");
    // Names and addresses both come out of a single lookup.
    EXPECT_EQ(fake.TotalLookups(), 1);
    EXPECT_GT(fake.AdapterListCalls(), 0) << "the adapter list is fetched once during construction";
    EXPECT_TRUE(info.NonLocalNames().empty());
}

// The registry name takes the place of the host name in the lookup: the canonical name of "Cell-7"
// is listed and that of "qvhost" is not. The host and computer names are still added, after it.
TEST_F(HostInfoTest, RegistryMachineNameIsResolvedAndKept) {
    qv::test::RegistrySandbox registry;
    registry.SetString(KEY_WOW64_32KEY, L"Sorvan", L"MachineName", L"Cell-7");
    fake.SetAnswer("Cell-7", {{"10.7.7.7", "cell-7.corp.test"}});
    EXPECT_EQ(Join(HostInfo::Instance().LocalNames()), "cell-7.corp.test|localhost|Cell-7|qvhost|QVBOX");
    EXPECT_EQ(fake.LookupCount("Cell-7"), 1);
}

TEST_F(HostInfoTest, UnresolvedOwnNameStillGivesFixedNames) {
    // The lookup succeeds but brings no entries, so neither a canonical name nor an address is
    // learned.
    fake.SetAnswer("qvhost", {});
    fake.SetHostName("  qv second");
    fake.SetComputerName("");
    HostInfo& info = HostInfo::Instance();
    EXPECT_EQ(Join(info.LocalNames()), "localhost|  qv second") << "the gethostname text is taken whole";
    EXPECT_EQ(fake.LookupCount("qv"), 1) << "the own name is its first word";
    EXPECT_TRUE(info.CachedAddresses().empty());
}

TEST_F(HostInfoTest, RefreshIntervalComesFromTheSettingsFile) {
    const std::pair<std::string, std::int64_t> rows[] = {
        {"", 10},
        {"[Shared]\nLocalAdapterCacheTimeoutSeconds=0\n", 0},
        {"[ shared ]\n localadaptercachetimeoutseconds = 3600 \n", 3600},
        {"[Shared]\nLocalAdapterCacheTimeoutSeconds=4294967295\n", 4294967295},
        {"[Shared]\nLocalAdapterCacheTimeoutSeconds=-5\n", 10},
        {"[Shared]\nLocalAdapterCacheTimeoutSeconds=abc\n", 10},
        {"[Other]\nLocalAdapterCacheTimeoutSeconds=3\n", 10},
        {std::string("\xFF\xFE", 2) + "[Shared]\nLocalAdapterCacheTimeoutSeconds=3\n", 10},
    };
    // A file in the current folder is not the library's.
    current.Write("sorvan.ini", "[Shared]\nLocalAdapterCacheTimeoutSeconds=3600\n");
    for (const auto& [text, seconds] : rows) {
        SCOPED_TRACE(text);
        if (!text.empty()) WriteSettings(text);
        const Timestamp interval = HostInfo::Instance().RefreshInterval();
        EXPECT_EQ(interval.seconds, seconds);
        EXPECT_EQ(interval.fraction, 0u);
        HostInfo::DestroyInstance();
    }
}

TEST_F(HostInfoTest, FirstQueryRefreshesAndAFreshCacheMakesNoCall) {
    HostInfo& info = HostInfo::Instance();
    const int afterConstruction = fake.AdapterListCalls();
    // This address is missing from the own name's answer, so only a refresh from the adapters can
    // make it local.
    EXPECT_TRUE(Local("192.168.7.7"));
    const int afterRefresh = fake.AdapterListCalls();
    EXPECT_GT(afterRefresh, afterConstruction) << "the fetch during construction is no refresh";
    EXPECT_FALSE(Local("10.4.4.4"));
    // The default interval is 10 seconds and its end still counts as fresh; one unit of 100
    // nanoseconds more makes the cache stale.
    fake.SetClock(Start + 10 * Second);
    EXPECT_TRUE(Local("10.1.1.5"));
    EXPECT_EQ(fake.AdapterListCalls(), afterRefresh) << "10 s old is still fresh";
    fake.SetClock(Start + 10 * Second + 1);
    EXPECT_TRUE(Local("10.1.1.5"));
    EXPECT_GT(fake.AdapterListCalls(), afterRefresh);
    EXPECT_EQ(Join(info.CachedAddresses()), "10.1.1.5 v6:fe80..05 192.168.7.7 127.0.0.1 v6:0000..01");
}

TEST_F(HostInfoTest, RefreshReplacesTheAddressesOfTheOwnName) {
    fake.SetAnswer("qvhost", {{"10.9.9.9", ""}});
    HostInfo& info = HostInfo::Instance();
    // Until the first question the cache holds just what the own-name lookup gave.
    EXPECT_EQ(Join(info.CachedAddresses()), "10.9.9.9");
    // The question itself triggers the refresh, and the adapters do not have this address, so it
    // is gone before the comparison.
    EXPECT_FALSE(Local("10.9.9.9"));
    EXPECT_TRUE(Local("10.1.1.5"));
}

TEST_F(HostInfoTest, FailedFetchKeepsTheCacheAndRetriesNextTime) {
    fake.SetAnswer("qvhost", {{"10.9.9.9", ""}});
    // With the fetch failing, the addresses from the own-name lookup are what remains.
    fake.SetAdapterFailure(ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(Local("10.9.9.9")) << "only the own name's addresses are known";
    EXPECT_FALSE(Local("10.1.1.5"));
    // Loopback is local even though no refresh has added it to the cache.
    EXPECT_TRUE(Local("127.0.0.1"));
    fake.SetAdapterFailure(0);
    // A failed fetch must not count as a refresh; otherwise the cache would look fresh here and
    // this address would stay unknown.
    EXPECT_TRUE(Local("10.1.1.5")) << "the next query refreshes, though the clock has not moved";
    EXPECT_FALSE(Local("10.9.9.9"));
}

TEST_F(HostInfoTest, IntervalZeroRebuildsWheneverTheClockMoves) {
    WriteSettings("[Shared]\nLocalAdapterCacheTimeoutSeconds=0\n");
    EXPECT_TRUE(Local("10.1.1.5"));
    const int calls = fake.AdapterListCalls();
    // At the same clock value the age is 0, which does not exceed an interval of 0, so the cache
    // is used again.
    EXPECT_TRUE(Local("10.1.1.5"));
    EXPECT_EQ(fake.AdapterListCalls(), calls);
    // A single unit of 100 nanoseconds is already beyond the interval.
    fake.SetClock(Start + 1);
    EXPECT_TRUE(Local("10.1.1.5"));
    EXPECT_GT(fake.AdapterListCalls(), calls);
}

TEST_F(HostInfoTest, ConfiguredIntervalDelaysNewAddresses) {
    WriteSettings("[Shared]\nLocalAdapterCacheTimeoutSeconds=3600\n");
    // This question also does the first refresh, so the 3600 seconds run from the start time.
    EXPECT_FALSE(Local("10.2.2.2"));
    fake.SetAdapters({FakeAdapter{6, 6, {"10.1.1.5", "10.2.2.2"}}});
    fake.SetClock(Start + 3599 * Second);
    // 3599 seconds are within the interval, so the adapter added above is not seen yet.
    EXPECT_FALSE(Local("10.2.2.2"));
    fake.SetClock(Start + 3601 * Second);
    EXPECT_TRUE(Local("10.2.2.2"));
}

TEST_F(HostInfoTest, ClockSetBackBeyondTheIntervalRefreshes) {
    fake.SetClock(Start + 1000 * Second);
    // Refreshes the cache at 1000 seconds, the time that the two steps back are measured from.
    EXPECT_TRUE(Local("10.1.1.5"));
    fake.SetAdapters({FakeAdapter{6, 6, {"10.2.2.2"}}});
    // Five seconds back is within the 10 of the interval, so the old list still answers.
    fake.SetClock(Start + 995 * Second);
    EXPECT_FALSE(Local("10.2.2.2"));
    // Eleven seconds back exceeds it. Without this rule a clock set far back would keep an
    // outdated cache until the time had caught up again.
    fake.SetClock(Start + 989 * Second);
    EXPECT_TRUE(Local("10.2.2.2"));
}

TEST_F(HostInfoTest, OnlyEthernetAndWirelessAdaptersWithSixByteAddressesCount) {
    fake.SetAdapters({FakeAdapter{6, 6, {"10.0.0.1", "0.0.0.0", "255.255.255.255", "::"}},
                      FakeAdapter{71, 6, {"10.0.0.2"}}, FakeAdapter{23, 6, {"10.0.0.3"}},  // PPP
                      FakeAdapter{131, 6, {"10.0.0.4"}},                                   // tunnel
                      FakeAdapter{6, 8, {"10.0.0.5"}}, FakeAdapter{71, 0, {"10.0.0.6"}},
                      FakeAdapter{24, 6, {"10.0.0.7"}}});  // software loopback
    EXPECT_TRUE(Local("10.0.0.1"));
    EXPECT_EQ(Join(HostInfo::Instance().CachedAddresses()), "10.0.0.1 10.0.0.2 127.0.0.1 v6:0000..01");
}

TEST_F(HostInfoTest, LinkLocalAddressesMatchWhateverTheZone) {
    // The adapter has the address with zone 2; a question without a zone, or with another one,
    // still matches. The address bytes themselves must agree, as the last line shows.
    EXPECT_TRUE(Local("fe80::5"));
    EXPECT_TRUE(Local("fe80::5%2"));
    EXPECT_TRUE(Local("fe80::5%77"));
    EXPECT_FALSE(Local("fe80::6%2"));
}

TEST_F(HostInfoTest, AdapterBufferGrowsWithTheList) {
    // Brings in the short list first, so that the buffer starts at a size the next list exceeds.
    EXPECT_TRUE(Local("10.1.1.5"));
    std::vector<FakeAdapter> many;
    for (int i = 0; i < 40; ++i) {
        many.push_back(FakeAdapter{6, 6, {"10.5." + std::to_string(i) + ".1", "10.5." + std::to_string(i) + ".2"}});
    }
    fake.SetAdapters(many);
    // Eleven seconds make the cache stale; without the step the new list would not be fetched.
    fake.SetClock(Start + 11 * Second);
    // The very last address of the last adapter shows that the list was read to its end.
    EXPECT_TRUE(Local("10.5.39.2"));
    EXPECT_FALSE(Local("10.1.1.5"));
    fake.SetAdapters({FakeAdapter{6, 6, {"10.6.6.6"}}});
    fake.SetClock(Start + 22 * Second);
    EXPECT_TRUE(Local("10.6.6.6")) << "a smaller list fits the buffer it already has";
}

// A size near 2^32 asked by the system is refused as exhausted memory; the buffer and its size
// stay as they were, so the next fetch works with them.
TEST_F(HostInfoTest, HugeAdapterListSizeIsRefused) {
    EXPECT_TRUE(Local("10.1.1.5"));
    fake.SetAdapterSizeClaim(0xFFFFFFFF);
    // The cache has to be stale, or the question would be answered without a fetch.
    fake.SetClock(Start + 11 * Second);
    EXPECT_THROW(Local("10.1.1.5"), std::bad_alloc);
    fake.SetAdapterSizeClaim(0);
    EXPECT_TRUE(Local("192.168.7.7"));
    EXPECT_EQ(Join(HostInfo::Instance().CachedAddresses()), "10.1.1.5 v6:fe80..05 192.168.7.7 127.0.0.1 v6:0000..01");
}

TEST_F(HostInfoTest, SystemAdapterListAnswersWithoutFailing) {
    SystemCalls production = GetSystemCalls();
    production.getAdaptersAddresses = SystemCalls().getAdaptersAddresses;
    const ScopedSystemCalls useSystem(production);
    // The address is from a range reserved for documentation, so no adapter is expected to have
    // it.
    EXPECT_FALSE(Local("203.0.113.9"));
    EXPECT_TRUE(Local("::1"));
}

// ---- the local-target rule ------------------------------------------------------------------

TEST_F(HostInfoTest, TrivialTargetsNeedNoHostInformation) {
    const std::pair<const char16_t*, bool> rows[] = {
        {u"", false},         {u"localhost", true},  {u"LOCALHOST", true}, {u"LocalHost", true},
        {u"127.0.0.1", true}, {u"127.8.9.10", true}, {u"::1", true},
    };
    for (const auto& [target, local] : rows) {
        SCOPED_TRACE(qv::test::ToUtf8(Wide(target)));
        EXPECT_EQ(LocalHost(target), local);
    }
    // Checked after the whole table, so that none of the rows can have built the instance or asked
    // the resolver.
    EXPECT_FALSE(HostInfo::HasInstance());
    EXPECT_EQ(fake.TotalLookups(), 0);
    EXPECT_FALSE(LocalHost(u"0.0.0.0"));
    EXPECT_FALSE(IsLocalTargetAddress(IPAddress()));
}

// A character without an exact counterpart in the ANSI code page must not turn into a look-alike
// (fullwidth digits into ASCII digits): such a name is not this machine, whatever it resembles.
TEST_F(HostInfoTest, LookAlikeCharactersDoNotNameThisMachine) {
    // These answers are the trap: if a look-alike were folded to ASCII and looked up, it would
    // come out as local and fail the test.
    fake.SetAnswer("localhost", {{"127.0.0.1", ""}});
    fake.SetAnswer("plc4", {{"127.0.0.1", ""}});
    const char16_t* lookAlikes[] = {
        u"\uFF11\uFF12\uFF17.0.0.1",  // fullwidth 1, 2, 7
        u"127.0.0.\uFF11",
        u"::\uFF11",
        u"\uFF4C\uFF4F\uFF43\uFF41\uFF4C\uFF48\uFF4F\uFF53\uFF54",  // fullwidth "localhost"
        u"plc\uFF14",
    };
    for (const char16_t* name : lookAlikes) {
        SCOPED_TRACE(qv::test::ToUtf8(Wide(name)));
        IPAddress address;
        EXPECT_FALSE(address.Parse(Wide(name)));
        EXPECT_FALSE(LocalHost(name));
    }
    // The resolver must not even be asked under the folded names.
    EXPECT_EQ(fake.LookupCount("localhost") + fake.LookupCount("plc4"), 0);
    // The counterpart: the real ASCII name does resolve and is local, so the answers above were in
    // force.
    EXPECT_TRUE(LocalHost(u"plc4"));
}

TEST_F(HostInfoTest, OverlongTargetsAreNotExamined) {
    // Either side of the limit: the name is length - 4 letters plus the four of ".lan". Both have
    // a loopback answer, so a "not local" for 513 can only come from the length, and no lookup is
    // made for it.
    for (std::size_t length : {512u, 513u}) {
        const std::string name = std::string(length - 4, 'n') + ".lan";
        fake.SetAnswer(name, {{"127.0.0.1", ""}});
        EXPECT_EQ(IsLocalHost(StringBase<wchar>(StringBase<char>(name.c_str()))), length == 512) << length;
        EXPECT_EQ(fake.LookupCount(name), length == 512 ? 1 : 0);
    }
}

// The names come from three sources: the host name, the canonical name of its answer and the
// computer name.
TEST_F(HostInfoTest, OwnNamesInAnyCaseNeedNoLookup) {
    EXPECT_TRUE(LocalHost(u"QVHOST"));
    EXPECT_TRUE(LocalHost(u"QvHost"));
    EXPECT_TRUE(LocalHost(u"qvhost.CORP.test"));
    EXPECT_TRUE(LocalHost(u"qvbox"));
    EXPECT_EQ(fake.TotalLookups(), 1) << "only the own-name lookup of the construction";
}

TEST_F(HostInfoTest, AdapterAddressesAsTargets) {
    // The zone and the letter case of an IPv6 address do not matter. An IPv4 address written in
    // its IPv6-mapped form is not taken for the adapter's IPv4 address.
    const std::pair<const char16_t*, bool> rows[] = {
        {u"10.1.1.5", true},  {u"192.168.7.7", true},      {u"fe80::5%9", true},
        {u"FE80::5", true},   {u"10.3.3.3", false},  // on a tunnel adapter
        {u"10.4.4.4", false}, {u"::ffff:10.1.1.5", false},
    };
    for (const auto& [target, local] : rows) {
        SCOPED_TRACE(qv::test::ToUtf8(Wide(target)));
        EXPECT_EQ(LocalHost(target), local);
    }
    // The one lookup is that of the own name at construction.
    EXPECT_EQ(fake.TotalLookups(), 1) << "addresses are never resolved";
}

TEST_F(HostInfoTest, NamesAreResolvedOnceAndRemembered) {
    fake.SetAnswer("loopy", {{"127.0.0.2", ""}});
    fake.SetAnswer("peer", {{"10.4.4.4", ""}, {"192.168.7.7", ""}});
    fake.SetAnswer("remote", {{"10.4.4.4", ""}, {"fe80::9", ""}});
    EXPECT_TRUE(LocalHost(u"loopy"));
    EXPECT_TRUE(LocalHost(u"peer")) << "the second address is an adapter address";
    EXPECT_FALSE(LocalHost(u"remote"));
    // Other spellings are recognised from the lists of names without asking the resolver again.
    EXPECT_TRUE(LocalHost(u"LOOPY"));
    EXPECT_TRUE(LocalHost(u"Peer"));
    EXPECT_FALSE(LocalHost(u"REMOTE"));
    EXPECT_EQ(fake.LookupCount("loopy") + fake.LookupCount("peer") + fake.LookupCount("remote"), 3);
    // Three names and the own name; a lookup of "LOOPY" in capitals would show up in this total.
    EXPECT_EQ(fake.TotalLookups(), 4);
    const std::string names = Join(HostInfo::Instance().LocalNames());
    // New local names are added at the end in the order they were learned; "|loopy|peer" has 11
    // characters.
    EXPECT_EQ(names.substr(names.size() - 11), "|loopy|peer");
    EXPECT_EQ(Join(HostInfo::Instance().NonLocalNames()), "remote");
}

// The list holds 50 names and drops the oldest: "ghost" and 49 others just fill it.
TEST_F(HostInfoTest, NonLocalNamesLeaveAfterFiftyNewerOnes) {
    EXPECT_FALSE(LocalHost(u"ghost"));
    for (int i = 1; i <= 49; ++i) EXPECT_FALSE(IsLocalHost(StringBase<wchar>(("other" + std::to_string(i)).c_str())));
    // Found without regard to case, but the question does not move the name to the back; the next
    // new name still pushes it out.
    EXPECT_FALSE(LocalHost(u"GHOST"));
    EXPECT_EQ(fake.LookupCount("ghost") + fake.LookupCount("GHOST"), 1) << "49 newer names keep it";
    EXPECT_FALSE(LocalHost(u"other50"));
    EXPECT_EQ(HostInfo::Instance().NonLocalNames().size(), HostInfo::NonLocalNameLimit);
    // Asked as a new name again, it goes to the back and pushes out another, so the size stays at
    // the limit.
    EXPECT_FALSE(LocalHost(u"ghost"));
    EXPECT_EQ(fake.LookupCount("ghost"), 2) << "the 50th newer name pushed it out";
    EXPECT_EQ(HostInfo::Instance().NonLocalNames().size(), HostInfo::NonLocalNameLimit);
}

TEST_F(HostInfoTest, AddressWithPortIsAName) {
    // With a port the text is no address, so it goes to the resolver, which has no answer for it.
    // The loopback address inside does not count.
    EXPECT_FALSE(LocalHost(u"127.0.0.1:80"));
    EXPECT_EQ(fake.LookupCount("127.0.0.1:80"), 1);
    // Brackets make it a name too; it is local here only because of this answer.
    fake.SetAnswer("[::1]", {{"::1", ""}});
    EXPECT_TRUE(LocalHost(u"[::1]"));
}

TEST_F(HostInfoTest, AnyTargetTextIsAnsweredSafely) {
    // A fixed seed gives the same texts on every run.
    std::mt19937 random(3);
    // Besides lone surrogates and other odd units, the alphabet lacks '1', 'l' and 'q', so no
    // loopback address, "localhost" or own host name can come about and "not local" is right for
    // each text.
    const wchar alphabet[] = {'a', 'Z', '0', '7', '.', ':', '%', ' ', 0xE9, 0x4E2D, 0xD800, 0xDFFF, 0xFFFF, 0xFEFF};
    for (int round = 0; round < 400; ++round) {
        // Lengths run from 1 to 600 and so go past the 512 characters that are examined.
        std::vector<wchar> units(1 + random() % 600);
        for (wchar& unit : units) unit = alphabet[random() % (sizeof alphabet / sizeof alphabet[0])];
        const StringBase<wchar> target(units.data(), static_cast<std::uint32_t>(units.size()));
        // Starts as true so that a call which gave no answer would fail the check below.
        bool local = true;
        ASSERT_NO_THROW(local = IsLocalHost(target));
        EXPECT_FALSE(local);
    }
    EXPECT_LE(HostInfo::Instance().NonLocalNames().size(), HostInfo::NonLocalNameLimit);
}

TEST_F(HostInfoTest, ConcurrentQuestionsGetTheSingleThreadAnswers) {
    fake.SetAnswer("loopy", {{"127.0.0.2", ""}});
    fake.SetAnswer("peer", {{"10.4.4.4", ""}, {"192.168.7.7", ""}});
    const std::vector<StringBase<wchar>> targets = {
        Wide(u"qvhost"), Wide(u"QVHOST"),   Wide(u"localhost"), Wide(u"peer"), Wide(u"loopy"),     Wide(u"ghost1"),
        Wide(u"ghost2"), Wide(u"10.1.1.5"), Wide(u"10.4.4.4"),  Wide(u"::1"),  Wide(u"fe80::5%3"), Wide(u"qvbox"),
    };
    std::vector<bool> expected;
    for (const StringBase<wchar>& target : targets) expected.push_back(IsLocalHost(target));
    HostInfo::DestroyInstance();

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const std::size_t index = (static_cast<std::size_t>(i) * 7 + t) % targets.size();
                if (IsLocalHost(targets[index]) != expected[index]) ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Threads that ask for a new name at once may each resolve it.
    EXPECT_GE(fake.LookupCount("peer"), 2) << "once before, at least once after the instance was rebuilt";
    EXPECT_LE(fake.LookupCount("peer"), 9);
}

// Eight questions on eight new names, with a resolver that holds each lookup until all eight
// are inside it at once: they can all get there only if no lock of the library is held across
// the resolver. (A build that serialises them waits once for the resolver's patience, then
// fails.) The instance is built first, so that its own-name lookup is not among them; a second
// round builds it from eight threads at once, each of which resolves the own name.
TEST_F(HostInfoTest, NamesAreResolvedOutsideTheLibrarysLocks) {
    constexpr int Names = 8;
    std::vector<StringBase<wchar>> targets;
    for (int i = 0; i < Names; ++i) targets.emplace_back(StringBase<char>(("far" + std::to_string(i)).c_str()));
    for (const bool built : {true, false}) {
        SCOPED_TRACE(built ? "instance built before" : "instance built by the questions");
        HostInfo::DestroyInstance();
        if (built) HostInfo::Instance();
        static_cast<void>(fake.Install());  // counts afresh; the table in use routes to it still
        fake.SetHostName("qvhost");
        for (int i = 0; i < Names; ++i) fake.SetAnswer("far" + std::to_string(i), {{"10.9.9.9", ""}});
        fake.SetAnswer("qvhost", {{"10.1.1.5", ""}});
        fake.GatherLookups(Names, std::chrono::seconds(60));
        std::atomic<int> local{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < Names; ++t) {
            threads.emplace_back([&, t] {
                if (IsLocalHost(targets[static_cast<std::size_t>(t)])) ++local;
            });
        }
        for (std::thread& thread : threads) thread.join();
        fake.GatherLookups(0, std::chrono::milliseconds(0));
        EXPECT_EQ(fake.MostLookupsAtOnce(), Names) << "lookups that were inside the resolver at one time";
        EXPECT_EQ(local.load(), 0);
        EXPECT_EQ(HostInfo::Instance().NonLocalNames().size(), std::size_t{Names});
    }
}

// ---- the table of the last decisions ---------------------------------------------------------

// A target asked again is answered from the table: each kind of decision is remembered once the
// rule has answered it without changing the host information (the first question of a new
// local name or of the first address rebuilds something, which empties the table).
TEST_F(HostInfoTest, DecidedTargetsAreRememberedWithTheRulesAnswer) {
    fake.SetAnswer("peer", {{"192.168.7.7", ""}});
    const std::pair<const char16_t*, bool> rows[] = {
        {u"localhost", true}, {u"::1", true},      {u"qvhost", true}, {u"10.1.1.5", true},
        {u"10.4.4.4", false}, {u"nowhere", false}, {u"peer", true},   {u"0.0.0.0", false},
    };
    for (const auto& [target, local] : rows) {
        SCOPED_TRACE(qv::test::ToUtf8(Wide(target)));
        EXPECT_EQ(LocalHost(target), local);
        // Asked twice on purpose: the first question about "peer" adds a local name and thereby
        // empties the table, so it is the second whose answer stays. The question after the lookup
        // in the table is answered from it.
        EXPECT_EQ(LocalHost(target), local);
        EXPECT_EQ(Remembered(target), local ? 1 : 0);
        EXPECT_EQ(LocalHost(target), local);
    }
}

// What the table holds is what IsLocalHost answers, without the host information: a remembered
// name needs neither the instance (nor its lock) nor a lookup.
TEST_F(HostInfoTest, ARememberedAnswerNeedsNoHostInformation) {
    LocalTargetCache& decisions = LocalTargetDecisions();
    // Planted directly, without asking the rule. The resolver has no answer for "plc9", so a
    // "local" can come only from the table.
    decisions.Remember(decisions.Begin(), Wide(u"plc9"), true, {true, Timestamp{}, Timestamp{}});
    EXPECT_TRUE(LocalHost(u"plc9"));
    EXPECT_FALSE(HostInfo::HasInstance());
    EXPECT_EQ(fake.TotalLookups(), 0);
    EXPECT_EQ(Remembered(u"PLC9"), -1) << "the key is the exact text";
}

// An address's answer is no older than the adapter cache it came from: it holds while the cache
// is fresh, and goes when the cache would be rebuilt.
TEST_F(HostInfoTest, AnAddressIsRememberedNoLongerThanTheAdapterCache) {
    EXPECT_TRUE(LocalHost(u"10.1.1.5"));
    // The first question refreshed the adapter cache and emptied the table; this one is
    // remembered.
    EXPECT_TRUE(LocalHost(u"10.1.1.5"));
    // The address is gone from the adapters, but neither the cache nor the table may notice before
    // the interval ends.
    fake.SetAdapters({FakeAdapter{6, 6, {"10.2.2.2"}}});
    fake.SetClock(Start + 10 * Second);
    EXPECT_EQ(Remembered(u"10.1.1.5"), 1);
    EXPECT_TRUE(LocalHost(u"10.1.1.5")) << "the cache, 10 s old, is still fresh";
    fake.SetClock(Start + 10 * Second + 1);
    EXPECT_EQ(Remembered(u"10.1.1.5"), -1);
    // The refresh happens here and finds the new list; the repeat below puts the new answer into
    // the table.
    EXPECT_FALSE(LocalHost(u"10.1.1.5"));
    EXPECT_FALSE(LocalHost(u"10.1.1.5"));
    EXPECT_EQ(Remembered(u"10.1.1.5"), 0);
    // The last refresh was at 10 seconds and one unit, so going back to the start exceeds the
    // interval by that one unit.
    fake.SetClock(Start);
    EXPECT_EQ(Remembered(u"10.1.1.5"), -1) << "a clock set back beyond the interval counts too";
}

// Whatever could change an answer empties the table: a rebuilt adapter cache, a new local name,
// a non-local name pushed out of its list, the end of the instance. A name pushed out is asked
// of the resolver again, whose new answer is the one given.
TEST_F(HostInfoTest, TheTableIsEmptiedWhenWhatItRestsOnChanges) {
    fake.SetAnswer("peer", {{"192.168.7.7", ""}});
    // Each entry brings about one of the changes; the loop below gives each its own instance and a
    // filled table.
    const std::function<void()> changes[] = {
        [&] {
            // One second more than the default interval, so the address question that follows
            // rebuilds the adapter cache.
            fake.AdvanceClockSeconds(11);
            LocalHost(u"10.4.4.4");
        },
        [&] { LocalHost(u"peer"); },
        [&] {
            // Fifty new names push "ghost", the oldest, out of the non-local names.
            for (int i = 0; i < 50; ++i) IsLocalHost(StringBase<wchar>(("other" + std::to_string(i)).c_str()));
        },
        [] { HostInfo::DestroyInstance(); },
    };
    const char16_t* const remembered[] = {u"localhost", u"qvhost", u"ghost", u"10.1.1.5"};
    for (const auto& change : changes) {
        // A new instance also forgets "peer", so that the name is really new when its turn comes.
        HostInfo::DestroyInstance();
        LocalHost(u"10.1.1.5");  // the adapter cache, fresh
        for (const char16_t* target : remembered) {
            LocalHost(target);
            LocalHost(target);
        }
        // Makes sure that the entries were there before the change; otherwise finding none
        // afterwards would prove nothing.
        for (const char16_t* target : remembered) ASSERT_NE(Remembered(target), -1) << qv::test::ToUtf8(Wide(target));
        change();
        for (const char16_t* target : remembered) EXPECT_EQ(Remembered(target), -1) << qv::test::ToUtf8(Wide(target));
    }
    EXPECT_FALSE(LocalHost(u"ghost"));
    // The name is local from now on for the resolver, but the list of non-local names answers
    // first.
    fake.SetAnswer("ghost", {{"127.0.0.3", ""}});
    EXPECT_FALSE(LocalHost(u"ghost")) << "still in the non-local names";
    for (int i = 0; i < 50; ++i) IsLocalHost(StringBase<wchar>(("later" + std::to_string(i)).c_str()));
    EXPECT_TRUE(LocalHost(u"ghost")) << "pushed out, and resolved again";
}

// The exact text is the key: letter-case variants are entries of their own, decided alike.
TEST_F(HostInfoTest, CaseVariantsAreSeparateEntriesDecidedAlike) {
    const std::pair<const char16_t*, bool> rows[] = {
        {u"qvhost", true},    {u"QVHOST", true},  {u"QvHost", true},
        {u"LOCALHOST", true}, {u"remote", false}, {u"REMOTE", false},
    };
    for (const auto& [target, local] : rows) {
        SCOPED_TRACE(qv::test::ToUtf8(Wide(target)));
        // This must come before the question, and it also shows that an entry for "qvhost" does
        // not serve "QVHOST".
        EXPECT_EQ(Remembered(target), -1) << "not asked yet, whatever its variants";
        EXPECT_EQ(LocalHost(target), local);
        EXPECT_EQ(LocalHost(target), local);
        EXPECT_EQ(Remembered(target), local ? 1 : 0);
    }
}

// The table's own rules: a decision begun before an emptying is not remembered, a text longer
// than the table keeps is not, and a decision bound to a time holds while the clock is within
// its interval of that time.
TEST_F(HostInfoTest, TheTableRemembersOnlyWhatStillHolds) {
    // A table of its own, apart from the shared one, so that no question to the rule can empty it.
    LocalTargetCache table;
    const StringBase<wchar> name = Wide(u"plc");
    const LocalTargetCache::Validity always{true, Timestamp{}, Timestamp{}};
    bool local = false;
    // Plays a caller that begins to decide, while another empties the table before it is done.
    // Without the ticket an answer from outdated information would enter the emptied table.
    const LocalTargetCache::Ticket stale = table.Begin();
    table.Empty();
    table.Remember(stale, name, true, always);
    EXPECT_FALSE(table.Find(name, local));

    // The two texts lie on either side of the limit: LongestText characters are kept, one more is
    // not.
    const StringBase<wchar> longest(LocalTargetCache::LongestText, wchar('n'));
    const StringBase<wchar> longer(LocalTargetCache::LongestText + 1, wchar('n'));
    table.Remember(table.Begin(), longest, true, always);
    table.Remember(table.Begin(), longer, true, always);
    EXPECT_TRUE(table.Find(longest, local) && local);
    EXPECT_FALSE(table.Find(longer, local));

    const Timestamp now = Timestamp::Now();
    // This decision is bound to the present time and holds for 5 seconds around it.
    table.Remember(table.Begin(), name, false, {false, now, Timestamp::FromSeconds(5)});
    // Set to the opposite, so that the check below shows Find writing the stored "not local".
    local = true;
    EXPECT_TRUE(table.Find(name, local));
    EXPECT_FALSE(local);
    // Exactly 5 seconds is still within the interval; the step to one unit more ends it.
    fake.AdvanceClockSeconds(5);
    EXPECT_TRUE(table.Find(name, local));
    fake.SetClock(Start + 5 * Second + 1);
    EXPECT_FALSE(table.Find(name, local));
    // Emptying takes away even a decision that is bound to no time.
    table.Empty();
    EXPECT_FALSE(table.Find(longest, local));
}

// Eight threads ask while the table is emptied over and over (an adapter cache of no lifetime,
// rebuilt whenever the clock moves, and the clock moving all the time): every answer is the one
// that the rule gives one question at a time.
TEST_F(HostInfoTest, ConcurrentCallersGetTheRulesAnswersFromTheTable) {
    // Written before the first question, so that the instance takes up the interval of zero.
    WriteSettings("[Shared]\nLocalAdapterCacheTimeoutSeconds=0\n");
    fake.SetAnswer("peer", {{"192.168.7.7", ""}});
    const std::vector<StringBase<wchar>> targets = {
        Wide(u"localhost"), Wide(u"LocalHost"), Wide(u"qvhost"),   Wide(u"QVBOX"),   Wide(u"peer"),
        Wide(u"ghost"),     Wide(u"10.1.1.5"),  Wide(u"10.4.4.4"), Wide(u"fe80::5"), Wide(u"::1"),
    };
    // These single-threaded questions also build the instance and resolve both names, before the
    // clock begins to run.
    std::vector<bool> expected;
    for (const StringBase<wchar>& target : targets) expected.push_back(IsLocalHost(target));
    std::atomic<bool> done{false};
    std::thread clock([&] {
        while (!done) fake.AdvanceClockSeconds(1);
    });
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // A step of 3 through 10 targets visits each of them, with a different start per
                // thread.
                const std::size_t index = (static_cast<std::size_t>(i) * 3 + t) % targets.size();
                if (IsLocalHost(targets[index]) != expected[index]) ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The clock is stopped only after the askers are done, so that the table keeps being emptied
    // while they run.
    done = true;
    clock.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Rebuilding the adapter cache empties the table but keeps the lists of names, so no name goes
    // to the resolver again.
    EXPECT_EQ(fake.LookupCount("peer") + fake.LookupCount("ghost"), 2) << "each name resolved once";
}

// Each task-memory allocation in turn fails: construction and questions throw std::bad_alloc
// and leave no half-built instance, no broken list and (checked by the spy) no block behind.
TEST_F(HostInfoTest, ExhaustedMemoryLeavesNoHalfBuiltState) {
    int refusedConstructions = 0;
    // `skip` allocations succeed and the next is refused, so the refusal moves on by one with each
    // round. The loop ends as soon as a construction leaves an instance.
    for (std::uint32_t skip = 0; !HostInfo::HasInstance(); ++skip) {
        // Keeps the loop from running on for ever if no construction succeeds.
        ASSERT_LT(skip, 1000u);
        qv::test::ScopedAllocationFailure fail(skip, qv::test::FailOnce);
        try {
            HostInfo::Instance();
        } catch (const std::bad_alloc&) {
            ++refusedConstructions;
            EXPECT_FALSE(HostInfo::HasInstance());
        }
    }
    EXPECT_GT(refusedConstructions, 0);

    fake.SetAnswer("peer", {{"192.168.7.7", ""}});
    int refusedQuestions = 0;
    for (std::uint32_t skip = 0; skip < 40; ++skip) {
        // Built before the refusal is armed, so that it cannot hit the test's own text. A new name
        // in each round makes the question go the long way through the resolver.
        const StringBase<wchar> name(StringBase<char>(("name" + std::to_string(skip)).c_str()));
        // The refusal point cycles through the first eight allocations.
        qv::test::ScopedAllocationFailure fail(skip % 8, qv::test::FailOnce);
        try {
            EXPECT_FALSE(IsLocalHost(name));
            EXPECT_TRUE(LocalHost(u"peer"));
        } catch (const std::bad_alloc&) {
            ++refusedQuestions;
        }
    }
    EXPECT_GT(refusedQuestions, 0);
    EXPECT_LE(HostInfo::Instance().NonLocalNames().size(), HostInfo::NonLocalNameLimit);
    // Once memory is available again the answers are the usual ones, whatever the refused
    // questions left undone.
    EXPECT_TRUE(LocalHost(u"peer"));
    EXPECT_TRUE(LocalHost(u"qvhost"));
}

// With the queue full, a question whose memory runs out at any of its allocations either leaves
// the queue exactly as it was or (when the refusal is absorbed) lets the new name push out the
// oldest one.
TEST_F(HostInfoTest, RefusedMemoryLeavesTheNameQueueAsItWas) {
    // Fills the queue to its limit, so that another new name has to push one out.
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(IsLocalHost(StringBase<wchar>(("early" + std::to_string(i)).c_str())));
    const StringBase<wchar> probe(StringBase<char>("probe"));
    const std::uint32_t first = qv::test::AllocationCount();
    // A trial question on the full queue, which counts the allocations that such a question makes.
    // It pushes out "early0".
    EXPECT_FALSE(IsLocalHost(probe));
    const std::uint32_t perQuestion = qv::test::AllocationCount() - first;
    int refused = 0;
    // Runs one step past the counted allocations, to include a question that the refusal does not
    // reach.
    for (std::uint32_t skip = 0; skip <= perQuestion; ++skip) {
        const std::string before = Join(HostInfo::Instance().NonLocalNames());
        // Made before the refusal is armed, as is the copy of the queue above; only the question
        // may run out of memory.
        const StringBase<wchar> name(("late" + std::to_string(skip)).c_str());
        bool threw = false;
        {
            // The inner block ends the refusal before the queue is read again, because that
            // reading allocates too.
            qv::test::ScopedAllocationFailure fail(skip, qv::test::FailOnce);
            try {
                EXPECT_FALSE(IsLocalHost(name));
            } catch (const std::bad_alloc&) {
                threw = true;
            }
        }
        const std::string after = Join(HostInfo::Instance().NonLocalNames());
        SCOPED_TRACE(skip);
        if (threw) {
            ++refused;
            EXPECT_EQ(after, before);
        } else {
            // The expected text drops the first name and adds the new one at the end:
            // "early1|...|probe" becomes "early2|...|probe|late0".
            EXPECT_EQ(after, before.substr(before.find('|') + 1) + "|late" + std::to_string(skip));
        }
    }
    // Without a single refusal the loop would have checked only the ordinary case.
    EXPECT_GT(refused, 0);
}

// The production path end to end on the real system functions. The registry machine name
// "localhost" makes the own-name lookup a loopback lookup, so no DNS is asked; the machine's
// own host name is local whatever it is, and a documentation-only address is not.
TEST(HostInfoSystemTest, RealSystemFunctions) {
    // This test is outside the fixture and has to remove an earlier instance itself.
    HostInfo::DestroyInstance();
    // Must be set before the first question, since the machine name is read when the instance is
    // built.
    qv::test::RegistrySandbox registry;
    registry.SetString(KEY_WOW64_32KEY, L"Sorvan", L"MachineName", L"localhost");

    EXPECT_FALSE(IsLocalHost(Wide(u"203.0.113.77")));
    EXPECT_TRUE(IsLocalHost(Wide(u"::1")));
    const std::vector<StringBase<wchar>> names = HostInfo::Instance().LocalNames();
    // Compared as host names and not as plain text, so the spelling in the list does not matter.
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const StringBase<wchar>& name) { return HostNamesEqual(name, Wide(u"localhost")); }));
    char hostName[256] = {};
    ASSERT_EQ(GetSystemCalls().getHostName(hostName, sizeof hostName), 0) << "the socket layer is started";
    // The name comes from the running machine, so the test does not depend on what it is called.
    EXPECT_TRUE(IsLocalHost(StringBase<wchar>(StringBase<char>(hostName))));
    // The instance was built with the sandbox's machine name and must not outlive it into another
    // test.
    HostInfo::DestroyInstance();
}
