/*
 * Checks a configuration document through its setters, getters, reader and writer: single
 * settings, forced variables and the list of fault configurations. Most tests change a document
 * and compare its entire XML text with an expected one, so a stray, missing or misplaced element
 * fails them as surely as a wrong value. Output variables are often filled with marker values
 * beforehand, to show whether a getter wrote to them. Other tests make allocations fail one after
 * another and check that nothing is half changed or leaked. The growth of the list type that holds
 * the faults is tested on its own as well.
 */
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "TaskMemorySpy.h"
#include "config/CEConfigData.h"
#include "config/DocumentSettings.h"
#include "foundation/TaskList.h"

namespace {

using namespace tq::pql;
using qv::test::Bytes;
using qv::test::Declaration;
using qv::test::Document;
using qv::test::Read;
using qv::test::Wide;
using qv::test::XmlOf;

// A null `value` gives a self-closing element, the form the writer uses for a variable without a
// value and for a disabled one. Otherwise `value` must be the text already encoded as the document
// writes it.
std::string VariableLine(const char* url, bool enabled, const char* value = nullptr) {
    std::string line = std::string("\t<Variable URL=\"") + url + "\" Enable=\"" + (enabled ? "True" : "False") + "\"";
    return line + (value != nullptr ? std::string(">") + value + "</Variable>\n" : " />\n");
}

// `inner` must end with a line break, since the closing tag follows it directly.
std::string Body(const std::string& inner) { return Declaration + "<CEConfig>\n" + inner + "</CEConfig>\n"; }

// An unset item answers S_FALSE and leaves the output alone, so the markers 42, true and the fault
// 9 must survive. The variables `u` and `s` are shared by several getters; one that wrote to them
// would be caught by the checks at the end.
TEST(CEConfigData, AFreshDocumentHasNothingSet) {
    CEConfigData document;
    std::uint32_t u = 42;
    std::int32_t s = 42;
    ConfFaultList faults;
    faults.PushBack(ConfFault{9, 9, 9, 9, 9});
    EXPECT_EQ(document.GetCPUBasePeriod(&u), S_FALSE);
    EXPECT_EQ(document.GetIOScanPowerupMode(&u), S_FALSE);
    EXPECT_EQ(document.GetNetVarPublishingPeriod(&u), S_FALSE);
    EXPECT_EQ(document.GetIOScanPriority(&s), S_FALSE);
    EXPECT_EQ(document.GetEngineMode(&u), S_FALSE);
    EXPECT_EQ(document.GetFaultToClear(&s), S_FALSE);
    bool flag = true;
    EXPECT_EQ(document.GetForcingEnabled(&flag), S_FALSE);
    EXPECT_EQ(document.GetNetWatchdogEnabled(&flag), S_FALSE);
    EXPECT_TRUE(flag);
    EXPECT_EQ(document.ForcedVariableCount(), 0u);
    EXPECT_EQ(document.GetFaultConfigurations(&faults), S_FALSE);
    EXPECT_EQ(u, 42u);
    EXPECT_EQ(s, 42);
    EXPECT_EQ(faults.Size(), 1u);
    // With nothing set the root itself is written as a self-closing element.
    EXPECT_EQ(XmlOf(document), Declaration + "<CEConfig />\n");
}

TEST(CEConfigData, GettersRefuseNullOutputs) {
    CEConfigData document;
    // One setting has a value and the others have none, so the test shows that a null output is
    // refused in both cases and isn't answered with S_FALSE.
    document.SetCPUBasePeriod(1);
    EXPECT_EQ(document.GetCPUBasePeriod(nullptr), E_POINTER);
    EXPECT_EQ(document.GetIOScanPowerupMode(nullptr), E_POINTER);
    EXPECT_EQ(document.GetNetVarPublishingPeriod(nullptr), E_POINTER);
    EXPECT_EQ(document.GetIOScanPriority(nullptr), E_POINTER);
    EXPECT_EQ(document.GetEngineMode(nullptr), E_POINTER);
    EXPECT_EQ(document.GetForcingEnabled(nullptr), E_POINTER);
    EXPECT_EQ(document.GetFaultToClear(nullptr), E_POINTER);
    EXPECT_EQ(document.GetNetWatchdogEnabled(nullptr), E_POINTER);
    EXPECT_EQ(document.GetFaultConfigurations(nullptr), E_POINTER);
}

// Each setting appears once in the text, with its last value. The engine mode is written under the
// name IOScanMode. The period 4294967295 is the largest 32-bit unsigned value and would come out
// as -1 if it were formatted as signed.
TEST(CEConfigData, ALaterSetterCallOverwrites) {
    CEConfigData document;
    EXPECT_EQ(document.SetEngineMode(1), S_OK);
    EXPECT_EQ(document.SetEngineMode(2), S_OK);
    EXPECT_EQ(document.SetCPUBasePeriod(10), S_OK);
    EXPECT_EQ(document.SetCPUBasePeriod(4294967295u), S_OK);
    EXPECT_EQ(document.SetForcingEnabled(false), S_OK);
    EXPECT_EQ(document.SetForcingEnabled(true), S_OK);
    EXPECT_EQ(document.SetFaultToClear(-1), S_OK);
    EXPECT_EQ(document.SetFaultToClear(7), S_OK);
    std::uint32_t period = 0;
    EXPECT_EQ(document.GetCPUBasePeriod(&period), S_OK);
    EXPECT_EQ(period, 4294967295u);
    EXPECT_EQ(XmlOf(document), Body("\t<Property Name=\"IOScanMode\">2</Property>\n"
                                    "\t<Property Name=\"CPUBasePeriod\">4294967295</Property>\n"
                                    "\t<Property Name=\"ForcingEnabled\">True</Property>\n"
                                    "\t<Property Name=\"FaultToClear\">7</Property>\n"));
}

// One case per row of the table of settings, written out by hand: a text that the reader
// converts, the value that the row's getter then gives, and the text written for it.
struct SettingCase {
    // Serves both as the Name attribute in the text that is read and as the key for GetterValue,
    // so it must match the table's spelling exactly.
    const char* name;
    const char* read;     // the text of its Property element
    // 64 bits wide, so that the full unsigned and the full signed 32-bit range both fit without a
    // change of value.
    std::int64_t value;   // what the getter gives (a flag as 0 or 1)
    const char* written;  // its text as the writer gives it back
    bool afterFaults;     // written behind the fault configurations, else before the variables
};

// The texts are chosen for the edges of the conversion. A leading blank is skipped, and "+12x"
// stops at the x and gives 12. "-1" wraps to 4294967295 in an unsigned setting, while "4294967291"
// becomes 4294967291 - 4294967296 = -5 in a signed one. "0100" is decimal 100, not octal. Flags
// ignore case, and "yes" counts as false. The written text is the normalised value, not the text
// that was read.
const SettingCase SettingCases[] = {
    {"IOScanMode", " 4294967295", 4294967295, "4294967295", false},
    {"IOScanPowerupMode", "-1", 4294967295, "4294967295", false},
    {"CPUBasePeriod", "+12x", 12, "12", false},
    {"ForcingEnabled", "tRUE", 1, "True", false},
    {"NetVarPublishingPeriod", "0100", 100, "100", false},
    {"IOScanPriority", "4294967291", -5, "-5", false},
    {"FaultToClear", "-2147483648", -2147483648LL, "-2147483648", false},
    {"NetWatchdogEnabled", "yes", 0, "False", true},
};

// The value that the getter of the setting `name` gives, or nothing when it answers S_FALSE.
std::optional<std::int64_t> GetterValue(const CEConfigData& document, const std::string& name) {
// Turns one row of the table into an `if` that calls that row's getter with a variable of the
// row's own type. The trailing `...` takes up any further columns, which aren't needed here.
#define QV_GETTER_VALUE(Name, Type, Code, Reading, Place, Getter, ...) \
    if (name == #Name) {                                               \
        Type value{};                                                  \
        if (document.Getter(&value) != S_OK) return std::nullopt;      \
        return static_cast<std::int64_t>(value);                       \
    }
    // Expands to one `if` per row, so a setting added to the table is covered here without further
    // work.
    QV_DOCUMENT_SETTINGS(QV_GETTER_VALUE)
#undef QV_GETTER_VALUE
    ADD_FAILURE() << name << " is no setting";
    // Reached only for a name that no row has. The recorded failure keeps this case apart from a
    // setting that is merely unset.
    return std::nullopt;
}

// Each setting is read from its Property element (and no other setting with it), handed out by
// its getter and written in its place around a forced variable and a fault list.
TEST(CEConfigData, EachSettingIsReadHandedOutAndWrittenInItsPlace) {
    // Fatal, so a row added to the table without a case here stops the test instead of going
    // unchecked.
    ASSERT_EQ(std::size(SettingCases), std::size(DocumentSettings)) << "one case per row of the table";
    for (const SettingCase& c : SettingCases) {
        CEConfigData document;
        // These are the neighbours against which the position of the setting is judged. Adding a
        // fault and removing it again leaves a list that is present but empty, which is written as
        // a single line. Both are set before the read and expected in the text afterwards, so
        // reading must also keep what the document already holds.
        document.SetForcedVariable(Wide(u"v"), true);
        document.AddFaultConfiguration(ConfFault{1, 1, 1, 1, 1});
        document.RemoveFaultConfiguration(1);
        ASSERT_EQ(Read(document, Document(std::string("<Property Name=\"") + c.name + "\">" + c.read + "</Property>")),
                  S_OK)
            << c.name;
        // Goes through all rows and not just the one read, to catch a text that ends up in the
        // wrong setting.
        for (const SettingInfo& row : DocumentSettings) {
            const std::optional<std::int64_t> value = GetterValue(document, row.name);
            if (row.name == std::string(c.name)) {
                EXPECT_EQ(value, c.value) << c.name;
            } else {
                EXPECT_EQ(value, std::nullopt) << row.name << " after reading " << c.name;
            }
        }
        const std::string property = std::string("\t<Property Name=\"") + c.name + "\">" + c.written + "</Property>\n";
        // The setting's line goes either before both neighbours or behind both. NetWatchdogEnabled
        // is the one case that belongs behind them.
        const std::string rest = VariableLine("v", true) + "\t<FaultConfigurations />\n";
        EXPECT_EQ(XmlOf(document), Body(c.afterFaults ? rest + property : property + rest)) << c.name;
    }
}

// The third call finds the entry "abc" in spite of its case. It replaces the flag and the value,
// but the entry keeps its first spelling and its place in front of "other".
TEST(CEConfigData, ForcedVariablesMergeByNameWithoutRegardToCase) {
    CEConfigData document;
    EXPECT_EQ(document.SetForcedVariable(Wide(u"abc"), false, Bytes("abc")), S_OK);
    EXPECT_EQ(document.SetForcedVariable(Wide(u"other"), true), S_OK);
    EXPECT_EQ(document.SetForcedVariable(Wide(u"ABC"), true, Bytes("a")), S_OK);
    EXPECT_EQ(XmlOf(document), Body(VariableLine("abc", true, "91") + VariableLine("other", true)));
}

// Disabling hides the value from the text without dropping it: enabling the variable again, with
// no value given, brings the same text back. The spelling "V" also reaches the entry "v".
TEST(CEConfigData, SettingOnlyTheFlagKeepsTheValue) {
    CEConfigData document;
    document.SetForcedVariable(Wide(u"v"), true, Bytes("abcd"));
    document.SetForcedVariable(Wide(u"V"), false);
    EXPECT_EQ(XmlOf(document), Body(VariableLine("v", false)));
    document.SetForcedVariable(Wide(u"v"), true);
    EXPECT_EQ(XmlOf(document), Body(VariableLine("v", true, "97*D:!")));
}

// The text leaves out the value of a disabled variable: the document knows when it holds one,
// through every way an entry changes, reading included.
TEST(CEConfigData, KnowsWhenItsTextLeavesAValueOut) {
    CEConfigData document;
    EXPECT_TRUE(document.TextHoldsEverything());
    // The length is given because these are raw bytes and not text.
    const ByteBuffer value("\x01\x02", 2);
    struct Step {
        // The steps act on one document in turn, so `holds` depends on all the steps before it and
        // their order matters.
        const char16_t* name;
        int enabled;  // 0 or 1
        bool withValue;
        bool holds;
    };
    // The number of values left out goes 0, 1, 2, 1, 1, 0, 0 over the steps, and the text holds
    // everything exactly when it is 0. The fifth step disables a variable that is disabled
    // already; counting its value a second time would make the sixth step fail.
    const Step steps[] = {
        {u"a", 1, true, true},    // enabled with a value: written
        {u"A", 0, false, false},  // disabled, the value kept: left out
        {u"b", 0, true, false},   // a second one
        {u"a", 1, false, false},  // a enabled again; b still holds one
        {u"B", 0, false, false},  // the flag only: b keeps its value
        {u"b", 1, false, true},   // b enabled: nothing left out
        {u"c", 0, false, true},   // disabled without a value
    };
    for (const Step& step : steps) {
        // The two overloads differ in more than the flag: the one with a value replaces the stored
        // value, the other leaves it as it is.
        const HRESULT set = step.withValue ? document.SetForcedVariable(Wide(step.name), step.enabled != 0, value)
                                           : document.SetForcedVariable(Wide(step.name), step.enabled != 0);
        ASSERT_EQ(set, S_OK);
        EXPECT_EQ(document.TextHoldsEverything(), step.holds) << qv::test::ToUtf8(Wide(step.name));
    }
    // Seven calls leave three entries, because "A" and "B" merge with "a" and "b".
    EXPECT_EQ(document.ForcedVariableCount(), 3u);
    // A disabled variable with value text, as another writer may send it.
    CEConfigData written;
    ASSERT_EQ(written.SetForcedVariable(Wide(u"x"), true, value), S_OK);
    // The writer omits the value of a disabled variable, so such a text is made by writing an
    // enabled one and changing its flag afterwards. The 6 is the length of "True" with its two
    // quotes.
    std::string text = XmlOf(written);
    const std::size_t flag = text.find("\"True\"");
    ASSERT_NE(flag, std::string::npos);
    text.replace(flag, 6, "\"False\"");
    CEConfigData read;
    ASSERT_EQ(Read(read, text), S_OK);
    EXPECT_FALSE(read.TextHoldsEverything());
    // Passing an empty buffer replaces the value that was read, unlike the overload without a
    // value, which would keep it. With no value left, nothing is left out of the text.
    ASSERT_EQ(read.SetForcedVariable(Wide(u"x"), false, ByteBuffer()), S_OK);
    EXPECT_TRUE(read.TextHoldsEverything());
}

TEST(CEConfigData, TheEntryHoldsItsOwnCopyOfTheValue) {
    CEConfigData document;
    ByteBuffer value = Bytes("abc");
    // If the entry shared its bytes with the caller, the append below would show up in the text.
    document.SetForcedVariable(Wide(u"v"), true, value);
    value.Append("d", 1);  // the caller's handle turns private; the entry keeps "abc"
    EXPECT_EQ(XmlOf(document), Body(VariableLine("v", true, "97*D")));
}

// Both overloads refuse the empty name, and they do so before adding an entry: the document is
// still written as an empty root.
TEST(CEConfigData, AnEmptyNameIsRefused) {
    CEConfigData document;
    EXPECT_EQ(document.SetForcedVariable(StringBase<wchar>(), true), E_INVALIDARG);
    EXPECT_EQ(document.SetForcedVariable(StringBase<wchar>(), true, Bytes("a")), E_INVALIDARG);
    EXPECT_EQ(XmlOf(document), Declaration + "<CEConfig />\n");
}

TEST(CEConfigData, FaultConfigurationsAreKeyedByCode) {
    CEConfigData document;
    document.AddFaultConfiguration(ConfFault{1, 1, 1, 1, 1});
    document.AddFaultConfiguration(ConfFault{2, 2, 2, 2, 2});
    document.AddFaultConfiguration(ConfFault{3, 3, 3, 3, 3});
    // The four new values differ from each other, so two swapped fields would be noticed, and the
    // negative one shows that AfterLevel keeps its sign.
    document.AddFaultConfiguration(ConfFault{2, 20, 21, 22, -23});  // replaced in place

    ConfFaultList faults;
    // The getter must replace the caller's list and not append to it: the size checked below is 3,
    // not 4.
    faults.PushBack(ConfFault{9, 9, 9, 9, 9});
    ASSERT_EQ(document.GetFaultConfigurations(&faults), S_OK);
    ASSERT_EQ(faults.Size(), 3u);
    EXPECT_EQ(faults[0].Code, 1);
    EXPECT_EQ(faults[1].Code, 2);
    EXPECT_EQ(faults[1].Level, 20);
    EXPECT_EQ(faults[1].FailureThreshold, 21u);
    EXPECT_EQ(faults[1].SampleTime, 22u);
    EXPECT_EQ(faults[1].AfterLevel, -23);
    EXPECT_EQ(faults[2].Code, 3);

    // Removing closes the gap and keeps the order of the rest. The second call finds no such code
    // and answers S_FALSE, which is not an error.
    EXPECT_EQ(document.RemoveFaultConfiguration(1), S_OK);
    EXPECT_EQ(document.RemoveFaultConfiguration(1), S_FALSE);
    ASSERT_EQ(document.GetFaultConfigurations(&faults), S_OK);
    ASSERT_EQ(faults.Size(), 2u);
    EXPECT_EQ(faults[0].Code, 2);
    EXPECT_EQ(faults[1].Code, 3);
}

// Adds, replacements and removals in a random mix, against a plain list that is searched from
// the front: the document holds the same records in the same order after every step.
TEST(CEConfigData, FaultConfigurationsFollowAPlainListThroughAddsAndRemovals) {
    CEConfigData document;
    // Code 100 lies outside the range -40 to 40 drawn below, so no step removes it and the list
    // never becomes empty.
    document.AddFaultConfiguration(ConfFault{100, 0, 0, 0, 0});  // makes the list present
    std::vector<ConfFault> expected = {ConfFault{100, 0, 0, 0, 0}};
    // The fixed seed repeats the same engine sequence in every run, so a failing step can be
    // reproduced with the same library.
    std::mt19937 random(7);
    // There are 81 possible codes for 600 steps, so codes come up again and both replacements and
    // removals of present codes get exercised.
    std::uniform_int_distribution<std::int32_t> code(-40, 40);
    std::uniform_int_distribution<int> operation(0, 2);
    for (std::int32_t step = 0; step < 600; ++step) {
        const std::int32_t c = code(random);
        // The position is looked up before either list changes. Erasing or appending below may
        // invalidate the iterator, so it isn't used again within the step.
        auto existing = std::find_if(expected.begin(), expected.end(), [c](const ConfFault& f) { return f.Code == c; });
        // One operation in three is a removal on average; the other two add or replace, so the
        // list tends to fill up.
        if (operation(random) == 0) {
            EXPECT_EQ(document.RemoveFaultConfiguration(c), existing == expected.end() ? S_FALSE : S_OK) << step;
            if (existing != expected.end()) expected.erase(existing);
        } else {
            // The step number goes into the record, so a replacement that kept the old record
            // would show in the Level compared below.
            const ConfFault fault{c, step, 0, 0, -step};
            document.AddFaultConfiguration(fault);
            if (existing != expected.end())
                *existing = fault;
            else
                expected.push_back(fault);
        }
        ConfFaultList faults;
        ASSERT_EQ(document.GetFaultConfigurations(&faults), S_OK);
        // Fatal, because the loop below indexes both lists by the same position.
        ASSERT_EQ(faults.Size(), expected.size()) << step;
        for (std::uint32_t i = 0; i < faults.Size(); ++i) {
            EXPECT_EQ(faults[i].Code, expected[i].Code) << step;
            EXPECT_EQ(faults[i].Level, expected[i].Level) << step;
        }
    }
}

// Being present and being empty are separate states. A removal on a fresh document doesn't create
// the list, while removing its last record leaves it present: the getter then answers S_OK,
// empties the caller's list, and the text keeps the empty element.
TEST(CEConfigData, RemovingTheLastFaultKeepsTheListPresent) {
    CEConfigData document;
    EXPECT_EQ(document.RemoveFaultConfiguration(5), S_FALSE);
    EXPECT_EQ(XmlOf(document), Declaration + "<CEConfig />\n");  // removing never marks the list
    document.AddFaultConfiguration(ConfFault{5, 0, 0, 0, 0});
    EXPECT_EQ(document.RemoveFaultConfiguration(5), S_OK);
    ConfFaultList faults;
    faults.PushBack(ConfFault{9, 9, 9, 9, 9});
    EXPECT_EQ(document.GetFaultConfigurations(&faults), S_OK);
    EXPECT_EQ(faults.Size(), 0u);
    EXPECT_EQ(XmlOf(document), Body("\t<FaultConfigurations />\n"));
}

TEST(CEConfigData, ListsGrowToTwiceTheirCapacityPlusOne) {
    TaskList<ConfFault> list;
    // A full list grows from capacity c to 2c + 1, giving 0, 1, 3, 7, 15. The fourth element finds
    // a capacity of 3 used up and gets 7; the eighth finds 7 used up and gets 15.
    const std::uint32_t expected[] = {1, 3, 3, 7, 7, 7, 7, 15};
    for (std::uint32_t i = 0; i < 8; ++i) {
        list.PushBack(ConfFault{static_cast<std::int32_t>(i), 0, 0, 0, 0});
        EXPECT_EQ(list.Capacity(), expected[i]) << i;
    }
    TaskList<ConfFault> copy(list);
    EXPECT_EQ(copy.Capacity(), 8u);  // a copy is exactly as large as the list
    EXPECT_EQ(copy[7].Code, 7);
}

TEST(CEConfigData, AFailedGrowthLeavesTheListAsItWas) {
    TaskList<ConfFault> list;
    list.PushBack(ConfFault{1, 0, 0, 0, 0});
    {
        // With 0 to skip, the very first allocation fails. The list holds one record at capacity
        // 1, so the second PushBack has to allocate. The block ends before the checks, which
        // therefore run with memory available again.
        qv::test::ScopedAllocationFailure fail(0);
        EXPECT_THROW(list.PushBack(ConfFault{2, 0, 0, 0, 0}), std::bad_alloc);
    }
    EXPECT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.Capacity(), 1u);
    EXPECT_EQ(list[0].Code, 1);
}

// Every allocation of a new forced variable in turn fails: the document either takes the
// variable or stays exactly as it was.
TEST(CEConfigData, OutOfMemoryLeavesTheDocumentUnchanged) {
    CEConfigData document;
    document.SetForcedVariable(Wide(u"first"), true, Bytes("abc"));
    document.AddFaultConfiguration(ConfFault{1, 0, 0, 0, 0});
    // The document holds a variable and a fault beforehand, so the comparison also shows damage to
    // existing entries.
    const std::string before = XmlOf(document);
    // Name and value are made outside the failing scope, so that only allocations of the call
    // itself are counted.
    const StringBase<wchar> name = Wide(u"second");
    const ByteBuffer value = Bytes("x");
    // Each pass lets one more allocation succeed before the failure. The loop has no limit of its
    // own: it ends when `skip` covers everything the call needs.
    for (std::uint32_t skip = 0;; ++skip) {
        // Preset to a failure, so a call that throws can't be mistaken for a success.
        HRESULT result = E_FAIL;
        bool threw = false;
        {
            qv::test::ScopedAllocationFailure fail(skip);
            try {
                result = document.SetForcedVariable(name, true, value);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
        }
        if (!threw && result == S_OK) {
            // Success at `skip` 2 or later means that the passes with 0 and 1 both failed, so the
            // call made at least two allocations.
            EXPECT_GT(skip, 1u);  // the list's growth and the entry's name
            break;
        }
        // The failure may arrive either as an exception or as a result code; both are accepted as
        // long as the document is unchanged.
        EXPECT_TRUE(threw || result == E_OUTOFMEMORY) << skip;
        EXPECT_EQ(XmlOf(document), before) << skip;
    }
    // The new variable appears once, behind the first one. An entry left over from one of the
    // failed passes would show up here too.
    EXPECT_EQ(XmlOf(document), Body(VariableLine("first", true, "97*D") + VariableLine("second", true, "?!") +
                                    "\t<FaultConfigurations>\n\t\t<Fault>\n"
                                    "\t\t\t<Property Name=\"Code\">1</Property>\n"
                                    "\t\t\t<Property Name=\"Level\">0</Property>\n"
                                    "\t\t\t<Property Name=\"FailureThreshold\">0</Property>\n"
                                    "\t\t\t<Property Name=\"SampleTime\">0</Property>\n"
                                    "\t\t\t<Property Name=\"AfterLevel\">0</Property>\n"
                                    "\t\t</Fault>\n\t</FaultConfigurations>\n"));
}

// The copy has to be complete before the caller's list is touched. A getter that cleared the list
// first would lose the record 9 when the allocation fails.
TEST(CEConfigData, AFailedCopyOfTheFaultListLeavesTheCallersList) {
    CEConfigData document;
    document.AddFaultConfiguration(ConfFault{1, 0, 0, 0, 0});
    ConfFaultList faults;
    faults.PushBack(ConfFault{9, 9, 9, 9, 9});
    {
        qv::test::ScopedAllocationFailure fail(0);
        EXPECT_THROW(document.GetFaultConfigurations(&faults), std::bad_alloc);
    }
    ASSERT_EQ(faults.Size(), 1u);
    EXPECT_EQ(faults[0].Code, 9);
}

}  // namespace

namespace {

// A document whose construction runs out of memory at any of its allocations leaves nothing
// allocated: every member built before the failure is destroyed again.
TEST(CEConfigData, AFailedConstructionLeavesNothingAllocated) {
    // As above, each pass allows one more allocation, until the construction gets through.
    for (std::uint32_t skip = 0;; ++skip) {
        // Taken anew in every pass and before the failing scope opens, so each pass is compared
        // with its own starting point.
        const std::uint32_t live = qv::test::LiveBlocks();
        bool failed = false;
        try {
            qv::test::ScopedAllocationFailure fail(skip, qv::test::FailOnce);
            // Declared after `fail`, so it is destroyed first, and both are gone before the count
            // is taken. The count must therefore also match in the last pass, where the
            // construction succeeds and the destructor releases everything.
            const tq::pql::CEConfigData document;
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        EXPECT_EQ(qv::test::LiveBlocks(), live) << skip;
        if (!failed) break;
    }
}

}  // namespace
