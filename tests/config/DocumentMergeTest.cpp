// The three-way merge of configuration documents: mine's changes relative to base carried
// over to theirs, and the copy that makes a base.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "config/CEConfigData.h"
#include "config/DocumentMerge.h"

namespace tq::pql {
// Field by field, for the comparisons of lists below (found by argument-dependent lookup).
static bool operator==(const ConfFault& a, const ConfFault& b) {
    return a.Code == b.Code && a.Level == b.Level && a.FailureThreshold == b.FailureThreshold &&
           a.SampleTime == b.SampleTime && a.AfterLevel == b.AfterLevel;
}
}  // namespace tq::pql

namespace {

using namespace tq::pql;
using qv::test::Bytes;
using qv::test::Wide;

using Faults = std::vector<ConfFault>;

// A document as these tests write it: a period, a publishing period and a fault list, each
// optional.
struct Shape {
    std::optional<std::uint32_t> period{};
    std::optional<std::uint32_t> publishing{};
    std::optional<Faults> faults{};
};

void Fill(const Shape& shape, CEConfigData& document) {
    if (shape.period) document.SetCPUBasePeriod(*shape.period);
    if (shape.publishing) {
        const std::string text = "<CEConfig><Property Name=\"NetVarPublishingPeriod\">" +
                                 std::to_string(*shape.publishing) + "</Property></CEConfig>";
        ASSERT_EQ(qv::test::Read(document, text), S_OK);
    }
    if (shape.faults) {
        // An empty list is present too: add a record and take it out again.
        document.AddFaultConfiguration({-999, 0, 0, 0, 0});
        document.RemoveFaultConfiguration(-999);
        for (const ConfFault& f : *shape.faults) document.AddFaultConfiguration(f);
    }
}

Shape ShapeOf(const CEConfigData& document) {
    Shape shape;
    std::uint32_t value = 0;
    if (document.GetCPUBasePeriod(&value) == S_OK) shape.period = value;
    if (document.GetNetVarPublishingPeriod(&value) == S_OK) shape.publishing = value;
    ConfFaultList list;
    if (document.GetFaultConfigurations(&list) == S_OK) shape.faults = Faults(list.begin(), list.end());
    return shape;
}

std::string Describe(const Shape& s) {
    std::string text = "period " + (s.period ? std::to_string(*s.period) : "-") + ", publishing " +
                       (s.publishing ? std::to_string(*s.publishing) : "-") + ", faults ";
    if (!s.faults) return text + "-";
    for (const ConfFault& f : *s.faults) text += std::to_string(f.Code) + "/" + std::to_string(f.Level) + " ";
    return text;
}

const ConfFault F1 = {1, 1, 1, 1, 1};
const ConfFault F2 = {2, 2, 2, 2, 2};
const ConfFault F2Mine = {2, 20, 2, 2, 2};
const ConfFault F2Theirs = {2, 200, 2, 2, 2};
const ConfFault F3 = {3, 3, 3, 3, 3};
const ConfFault F4 = {4, 4, 4, 4, 4};

TEST(DocumentMerge, MineChangesOverTheirsEverythingElseTheirs) {
    struct Row {
        const char* name;
        Shape base, mine, theirs, expected;
    };
    const Row rows[] = {
        {"a changed setting is mine's", {10}, {20}, {30}, {20}},
        {"an unchanged setting is theirs'", {10}, {10}, {30}, {30}},
        {"a setting base lacks is mine's", {}, {20}, {30}, {20}},
        {"a setting mine lacks is theirs'", {10}, {}, {30, 7}, {30, 7}},
        {"a setting only mine holds is added", {10}, {20}, {std::nullopt, 7}, {20, 7}},
        {"added and changed codes: changed in place, added after theirs'",
         {1, {}, Faults{F1, F2}},
         {1, {}, Faults{F1, F2Mine, F3}},
         {1, {}, Faults{F1, F2, F4}},
         {1, {}, Faults{F1, F2Mine, F4, F3}}},
        {"a removed code goes, theirs' additions stay",
         {{}, {}, Faults{F1, F2}},
         {{}, {}, Faults{F2}},
         {{}, {}, Faults{F1, F2, F4}},
         {{}, {}, Faults{F2, F4}}},
        {"a code both changed is mine's",
         {{}, {}, Faults{F2}},
         {{}, {}, Faults{F2Mine}},
         {{}, {}, Faults{F2Theirs}},
         {{}, {}, Faults{F2Mine}}},
        {"a code only theirs changed is theirs'",
         {{}, {}, Faults{F1, F2}},
         {{}, {}, Faults{F1, F2, F3}},
         {{}, {}, Faults{F1, F2Theirs}},
         {{}, {}, Faults{F1, F2Theirs, F3}}},
        {"a code both removed stays removed",
         {{}, {}, Faults{F1}},
         {{}, {}, Faults{}},
         {{}, {}, Faults{}},
         {{}, {}, Faults{}}},
        {"a code theirs removed and mine kept stays removed",
         {{}, {}, Faults{F1, F2}},
         {{}, {}, Faults{F1, F2, F3}},
         {{}, {}, Faults{F2}},
         {{}, {}, Faults{F2, F3}}},
        {"mine without a list leaves theirs' list", {10}, {20}, {10, {}, Faults{F4}}, {20, {}, Faults{F4}}},
        {"a base without a list: every code of mine is added",
         {5},
         {5, {}, Faults{F1}},
         {5, {}, Faults{F2}},
         {5, {}, Faults{F2, F1}}},
        {"theirs without a list gets mine's additions",
         {{}, {}, Faults{}},
         {{}, {}, Faults{F3}},
         {},
         {{}, {}, Faults{F3}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CEConfigData base, mine, theirs;
        Fill(row.base, base);
        Fill(row.mine, mine);
        Fill(row.theirs, theirs);
        MergeChanges(base, mine, theirs);
        const Shape got = ShapeOf(theirs);
        EXPECT_TRUE(got.period == row.expected.period && got.publishing == row.expected.publishing &&
                    got.faults == row.expected.faults)
            << "got " << Describe(got) << ", expected " << Describe(row.expected);
        EXPECT_EQ(ShapeOf(mine).faults, row.mine.faults) << "mine is not changed";
    }
}

TEST(DocumentMerge, ForcedVariablesStayAsTheirsHoldsThem) {
    CEConfigData base, mine, theirs;
    ASSERT_EQ(mine.SetForcedVariable(Wide(u"mine"), true, Bytes("\x01")), S_OK);
    ASSERT_EQ(theirs.SetForcedVariable(Wide(u"theirs"), false), S_OK);
    mine.SetCPUBasePeriod(9);
    MergeChanges(base, mine, theirs);
    ASSERT_EQ(theirs.ForcedVariableCount(), 1u);
    EXPECT_EQ(theirs.ForcedVariableAt(0).name, StringBase<wchar>(Wide(u"theirs")));
    std::uint32_t period = 0;
    EXPECT_EQ(theirs.GetCPUBasePeriod(&period), S_OK);
    EXPECT_EQ(period, 9u);
}

TEST(DocumentMerge, CopyLeavesOutTheSettingsMadeBeforeTheRead) {
    CEConfigData read, pending;
    Fill({5, 3, Faults{F1, F2}}, read);
    pending.SetCPUBasePeriod(40000);
    CEConfigData base;
    CopyConfiguration(read, pending, base);
    const Shape shape = ShapeOf(base);
    EXPECT_FALSE(shape.period.has_value()) << "the pending period counts as a change, whatever was read";
    EXPECT_EQ(shape.publishing, std::optional<std::uint32_t>(3));
    EXPECT_EQ(shape.faults, std::optional<Faults>(Faults{F1, F2}));

    // Copied under the pending document, the read gives it the rest of the configuration.
    CopyConfiguration(read, pending, pending);
    const Shape merged = ShapeOf(pending);
    EXPECT_EQ(merged.period, std::optional<std::uint32_t>(40000));
    EXPECT_EQ(merged.publishing, std::optional<std::uint32_t>(3));
    EXPECT_EQ(merged.faults, std::optional<Faults>(Faults{F1, F2}));

    // A read without a list copies none.
    CEConfigData empty, none;
    CopyConfiguration(empty, pending, none);
    ConfFaultList list;
    EXPECT_EQ(none.GetFaultConfigurations(&list), S_FALSE);
}

}  // namespace
