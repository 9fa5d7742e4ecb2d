// The forcing exports against the stand-in framework (the local engine not running, so every
// call takes the remote route): references split into host and path, the locked sends, the
// command list of a transaction, and the plain-named entry that converts a host variant.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostStandIn.h"
#include "OperationFixture.h"
#include "TextHelpers.h"
#include "api/Status.h"
#include "config/CEConfigData.h"
#include "config/Crc32.h"
#include "foundation/ByteBuffer.h"
#include "foundation/TaskMemory.h"

namespace {

using namespace qv::test;
using namespace tq::quorvel;

const Utf16 Target = u"10.0.0.5";
// The host named in references, kept different from Target so that a package sent to the wrong one
// of the two is noticed.
const Utf16 Other = u"10.0.0.7";

// Built from the range and not from a terminated pointer, so zero bytes in the data are kept.
std::string Text(const Call& call) { return std::string(call.data.begin(), call.data.end()); }

// Takes the number of variables from the controller's state and then fetches each by index. The
// order is the controller's, and an empty result means that nothing is forced.
std::vector<SimForcedVariable> ForcedOn(const SimClient& sim, const Utf16& target) {
    std::vector<SimForcedVariable> forced(StateOf(sim, target).forcedCount);
    for (std::uint32_t i = 0; i < forced.size(); ++i) {
        EXPECT_EQ(sim.ForcedVariableAt(reinterpret_cast<const std::uint16_t*>(target.c_str()), i, &forced[i]), 0);
    }
    return forced;
}

// Reads the simulator's 16-bit units as char16_t, up to the terminating zero.
Utf16 NameOf(const SimForcedVariable& variable) { return reinterpret_cast<const char16_t*>(variable.name); }

class ForcingExports : public OperationFixture {};

TEST_F(ForcingExports, ReferenceIsSplitIntoTheHostThatReceivesItAndThePathThatIsForced) {
    struct Row {
        const char16_t* reference;
        std::int32_t expected;
        Utf16 host;  // the sender's target
        Utf16 path;  // the forced variable on it
    };
    const Row rows[] = {
        {u"\\\\10.0.0.7\\Mod1/AI0", 0, Other, u"Mod1/AI0"},
        {u"junk\\\\10.0.0.7\\Mod1/AI0", 0, Other, u"Mod1/AI0"},  // what comes before is ignored
        {u"\\\\10.0.0.7\\Mod1\\AI0", 0, Other, u"Mod1\\AI0"},    // later backslashes are the path's
        {u"Mod1/AI0", 0, u"localhost", u"Mod1/AI0"},             // a bare path is on localhost
        {u"\\\\10.0.0.7", StatusInvalidArgument, u"", u""},
        {u"\\\\10.0.0.7\\", StatusUnexpected, u"", u""},  // the path is empty
        {nullptr, StatusInvalidArgument, u"", u""},
    };
    // The index serves as the trace text because one of the references is null and could not be
    // printed.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(i);
        sim.Reset();
        // A null value with size 0 is allowed and forces the variable without data, which the
        // valueSize of 0 below confirms.
        EXPECT_EQ(forceVariable(0, row.reference, true, nullptr, 0), row.expected);
        const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
        if (row.expected != 0) {
            // A refused reference must be noticed before anything goes out, the lock included.
            EXPECT_TRUE(sends.empty());
            continue;
        }
        // Index 1 is the operation itself; the sends around it take and release the lock.
        ASSERT_EQ(sends.size(), 3u);
        EXPECT_EQ(sends[1].Target(), row.host);
        EXPECT_EQ(sends[1].entry.command, 9);
        EXPECT_EQ(sends[1].AssemblyName(), u"{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_ForceVariables");
        const std::vector<SimForcedVariable> forced = ForcedOn(sim, row.host);
        ASSERT_EQ(forced.size(), 1u);
        EXPECT_EQ(NameOf(forced[0]), row.path);
        EXPECT_EQ(forced[0].valueSize, 0u);
    }
}

TEST_F(ForcingExports, ForcedValueArrivesAndAReleasedVariableCarriesNone) {
    const char value[] = {'a', 'b', 'c'};
    ASSERT_EQ(forceVariable(0, u"\\\\10.0.0.7\\x", true, value, 3), 0);
    std::vector<SimForcedVariable> forced = ForcedOn(sim, Other);
    ASSERT_EQ(forced.size(), 1u);
    // Compared by size, since the three bytes arrive without a terminating zero.
    EXPECT_EQ(std::string(forced[0].value, forced[0].value + forced[0].valueSize), "abc");

    // Released with a value: the document's text names the variable disabled, and the text of
    // a disabled variable holds no value.
    ASSERT_EQ(forceVariable(0, u"\\\\10.0.0.7\\x", false, value, 3), 0);
    const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
    // Two calls with three sends each, so the package of the second call is at index 1 + 3 = 4.
    ASSERT_EQ(sends.size(), 6u);
    EXPECT_NE(Text(sends[4]).find("<Variable URL=\"x\" Enable=\"False\" />"), std::string::npos) << Text(sends[4]);
    EXPECT_TRUE(ForcedOn(sim, Other).empty());
}

TEST_F(ForcingExports, EnableForcingSendsTheLockedCommand10AndTheIntegerFormEnablesOnlyFor1) {
    struct Row {
        std::int32_t enable;
        std::int32_t enabled;
    };
    // 2 and -1 would count as true in a plain conversion to bool, and 257 has 1 in its low byte,
    // so a test of the low byte alone would enable forcing. Only the exact value 1 may do so.
    for (const Row row : {Row{1, 1}, Row{2, 0}, Row{0, 0}, Row{-1, 0}, Row{257, 0}}) {
        SCOPED_TRACE(row.enable);
        sim.Reset();
        ASSERT_EQ(enableForcing(0, Target.c_str(), row.enable), 0);
        // The first 10 and the final 11 are the lock frame, the 10 between them is the operation.
        // Disabling takes the same three sends as enabling.
        EXPECT_EQ(SentCommands(sim), (std::vector<std::int32_t>{10, 10, 11}));
        EXPECT_EQ(StateOf(sim, Target).forcingEnabled, row.enabled);
    }
    sim.Reset();
    // This form takes a bool, so the question of which integers enable does not arise.
    ASSERT_EQ(enableForcingDecorated(0, Target.c_str(), true), 0);
    EXPECT_EQ(StateOf(sim, Target).forcingEnabled, 1);
    const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[1].AssemblyName(), u"{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_ForceVariables");
    EXPECT_NE(Text(sends[1]).find("ForcingEnabled"), std::string::npos);
}

TEST_F(ForcingExports, ClearAllForcesSendsTheLockedCommand11WithoutData) {
    ASSERT_EQ(forceVariable(0, u"\\\\10.0.0.5\\x", true, nullptr, 0), 0);
    ASSERT_EQ(StateOf(sim, Target).forcedCount, 1u);
    // The setup has made sends of its own, so the package under test is found relative to this
    // count.
    const std::size_t before = CallsOf(sim, "AssemblyPackageSender.Send").size();
    ASSERT_EQ(clearAllForces(Target.c_str()), 0);
    const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
    ASSERT_EQ(sends.size(), before + 3);
    // 11 also ends the lock frame, so the command alone does not identify the operation; its place
    // in the middle and the assembly name do.
    EXPECT_EQ(sends[before + 1].entry.command, 11);
    EXPECT_EQ(sends[before + 1].AssemblyName(), u"{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_Passthrough");
    EXPECT_TRUE(sends[before + 1].data.empty());
    const SimControllerState state = StateOf(sim, Target);
    EXPECT_EQ(state.forcedCount, 0u);
    // The lock must be released again after the forces have been cleared.
    EXPECT_EQ(state.locked, 0);
    EXPECT_EQ(clearAllForces(nullptr), StatusInvalidArgument);
}

// ---- Transactions ---------------------------------------------------------------------------

TEST_F(ForcingExports, ForceVariableWithARefnumNeverSendsAndTheTransactionsTargetReceivesIt) {
    const std::uint32_t refnum = Start(Target);
    const char value[] = {'v'};
    // In a transaction only the path of the reference counts: x ends up on Target although the
    // reference names Other, and the bare path y below does not go to localhost.
    ASSERT_EQ(forceVariable(refnum, u"\\\\10.0.0.7\\x", true, value, 1), 0);
    ASSERT_EQ(forceVariable(refnum, u"y", true, nullptr, 0), 0);
    // Neither a sender nor an end point may exist before the apply; the two calls touch pending
    // data only.
    EXPECT_TRUE(CallsOf(sim, "CreateAssemblyPackageSender2").empty());
    EXPECT_TRUE(CallsOf(sim, "AssemblyHostEndPoint.Open").empty());
    ASSERT_EQ(apply(refnum), 0);
    // One forcing assembly with both variables, sent plainly as command 9 to the transaction's
    // target; nothing reached the host named in the reference.
    const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].entry.command, 9);
    EXPECT_EQ(sends[0].Target(), Target);
    const std::vector<SimForcedVariable> forced = ForcedOn(sim, Target);
    ASSERT_EQ(forced.size(), 2u);
    EXPECT_EQ(NameOf(forced[0]), u"x");
    EXPECT_EQ(forced[0].valueSize, 1u);
    EXPECT_EQ(NameOf(forced[1]), u"y");
    EXPECT_EQ(StateOf(sim, Other).forcedCount, 0u);
    // The apply has ended the transaction, so its refnum is unknown from here on.
    EXPECT_EQ(cancel(refnum), StatusInvalidRefnum);
}

// The text that forcing `name` made of the pending text `before` when every call read the
// pending assembly's data back into a new document and wrote it again.
std::string RereadAndForce(const std::string& before, const char16_t* name, bool force, const std::string& value) {
    // The reference result for the next test. Empty text stands for a transaction with no forcing
    // data yet, and there the edit starts from a new document, because an empty string is not a
    // document to parse.
    tq::pql::CEConfigData document;
    if (!before.empty()) {
        EXPECT_EQ(document.ReadXml(before.data(), static_cast<std::uint32_t>(before.size())), S_OK);
    }
    // An empty value selects the overload without one, to match the export being called with size
    // 0.
    const HRESULT set =
        value.empty() ? document.SetForcedVariable(Wide(name), force)
                      : document.SetForcedVariable(Wide(name), force, tq::pql::ByteBuffer(value.data(), value.size()));
    EXPECT_EQ(set, S_OK);
    std::uint8_t* text = nullptr;
    std::uint32_t length = 0;
    EXPECT_EQ(document.GetXml(&text, &length), S_OK);
    // GetXml hands the text over to the caller; the block frees it on return, once the returned
    // string has copied it.
    const tq::pql::TaskMemoryBlock block(text);
    return std::string(reinterpret_cast<const char*>(text), length);
}

// Checks that a series of forces in one transaction writes, call by call, the same text as parsing
// and rewriting the pending data each time would, and that one failed call in between does not
// disturb the ones after it.
TEST_F(ForcingExports, EveryForceInATransactionWritesWhatReadingThePendingDataBackWould) {
    const std::uint32_t refnum = Start(Target);
    std::string pending;
    // Names that differ only in case or in the spelling of the sharp s test how variables are
    // matched, and the last one contains characters that need escaping in XML. What counts as the
    // same name is decided by the document class, for the expected and the actual text alike.
    const char16_t* const names[] = {u"a", u"B", u"A", u"Stra\u00DFe", u"c", u"STRASSE", u"b", u"x<&\"\t\n>y"};
    // Forty calls over eight names use each name five times. Every third call releases, and since
    // 3 and 8 share no factor, each name is both forced and released in the course of the loop.
    for (int call = 0; call < 40; ++call) {
        const char16_t* name = names[call % std::size(names)];
        const bool force = call % 3 != 0;
        // Every fourth call has no value. The others repeat one character one to five times: call
        // 2 gives ">>>", and call 39 gives "ccccc". The first characters, such as '=' and '>', lie
        // close to the markup itself.
        const std::string value =
            call % 4 == 0 ? std::string() : std::string(call % 5 + 1, static_cast<char>('<' + call));
        const std::string expected = RereadAndForce(pending, name, force, value);
        if (call == 20) {
            // A call whose data cannot be set changes nothing; the next call reads the data.
            sim.InjectResult("IylAssembly.SetData", 1, static_cast<std::int32_t>(0x80004005u));
            EXPECT_EQ(forceVariable(refnum, name, force, value.data(), static_cast<std::uint32_t>(value.size())),
                      StatusAssemblyFailure);
            // `pending` stays as call 19 left it, so call 21 is compared with an edit of that text
            // and would expose any trace of the failed call 20.
            continue;
        }
        ASSERT_EQ(forceVariable(refnum, name, force, value.data(), static_cast<std::uint32_t>(value.size())), 0);
        const std::vector<Call> data = CallsOf(sim, "IylAssembly.SetData");
        pending = Text(data.back());
        // Stops at the first difference, because later texts build on this one.
        ASSERT_EQ(pending, expected) << call;
        // The checksum must belong to exactly the bytes just set, and it is passed on as decimal
        // digits in UTF-16 text.
        const std::string digits = std::to_string(
            tq::pql::Crc32(data.back().data.data(), static_cast<std::uint32_t>(data.back().data.size())));
        EXPECT_EQ(CallsOf(sim, "IylAssembly.SetChecksumText").back().ChecksumText(),
                  Utf16(digits.begin(), digits.end()));
    }
    // The pending data was read back once, by the call after the failed one.
    EXPECT_EQ(CallsOf(sim, "IylAssembly.GetData").size(), 1u);
    ASSERT_EQ(apply(refnum), 0);
    const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
    ASSERT_EQ(sends.size(), 1u);
    // What goes out at the apply is the text of the last call, with no further rewriting.
    EXPECT_EQ(Text(sends[0]), pending);
}

// The force joins the pending assembly that enabling has created instead of adding its own, and
// that assembly keeps command 10; a transaction with forces alone sends command 9.
TEST_F(ForcingExports, EnableForcingThenForceVariableDeliverOneForcingAssemblyWithCommand10) {
    const std::uint32_t refnum = Start(Target);
    ASSERT_EQ(enableForcing(refnum, Target.c_str(), 1), 0);
    ASSERT_EQ(forceVariable(refnum, u"x", true, nullptr, 0), 0);
    EXPECT_TRUE(CallsOf(sim, "CreateAssemblyPackageSender2").empty());
    ASSERT_EQ(apply(refnum), 0);
    const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].entry.command, 10);
    const std::string text = Text(sends[0]);
    EXPECT_NE(text.find("ForcingEnabled"), std::string::npos) << text;
    EXPECT_NE(text.find("URL=\"x\""), std::string::npos) << text;
    EXPECT_EQ(StateOf(sim, Target).forcingEnabled, 1);
}

TEST_F(ForcingExports, TwoEnableForcingInOneTransactionDeliverTwoAssemblies) {
    const std::uint32_t refnum = Start(Target);
    ASSERT_EQ(enableForcing(refnum, Target.c_str(), 1), 0);
    ASSERT_EQ(enableForcing(refnum, Target.c_str(), 0), 0);
    ASSERT_EQ(apply(refnum), 0);
    // Enabling never joins an earlier assembly here: both are delivered in the order of the calls,
    // and that order decides the final state.
    EXPECT_EQ(SentCommands(sim), (std::vector<std::int32_t>{10, 10}));
    EXPECT_EQ(StateOf(sim, Target).forcingEnabled, 0) << "the second, disabling, came last";
}

TEST_F(ForcingExports, EnableForcingWithARefnumChecksTheTargetAndTheRefnum) {
    const std::uint32_t refnum = Start(Target);
    // The target is checked although the transaction already has one of its own.
    EXPECT_EQ(enableForcing(refnum, nullptr, 1), StatusInvalidArgument);
    EXPECT_EQ(enableForcing(refnum + 1, Target.c_str(), 1), StatusInvalidRefnum);
    EXPECT_EQ(forceVariable(refnum + 1, u"x", true, nullptr, 0), StatusInvalidRefnum);
    // The refused calls must leave the transaction open, so it can still be cancelled normally.
    EXPECT_EQ(cancel(refnum), 0);
}

// ---- The host variant -----------------------------------------------------------------------

class HostVariant : public OperationFixture {
protected:
    HostVariant() : host_(LoadLibraryW(L"vlhost.dll")) {
        EXPECT_NE(host_, nullptr);
        counters_ = reinterpret_cast<host_standin::GetCountersFunction>(
            reinterpret_cast<void*>(GetProcAddress(host_, host_standin::GetCountersName)));
        reinterpret_cast<host_standin::ResetFunction>(
            reinterpret_cast<void*>(GetProcAddress(host_, host_standin::ResetName)))();
        setRoriModule(host_);
    }
    // The order matters: the counters are read through a function inside the host module, and the
    // library was given that module's handle, so the library goes first and the module is freed
    // last.
    ~HostVariant() override {
        EXPECT_EQ(Counters().liveBlocks, 0) << "blocks of the host not given back";
        library.reset();
        FreeLibrary(host_);
    }
    // Returns a snapshot by value, so a test can keep one from before a call and subtract it from
    // a later one.
    host_standin::Counters Counters() const {
        host_standin::Counters counters{};
        counters_(&counters);
        return counters;
    }

private:
    HMODULE host_;
    host_standin::GetCountersFunction counters_ = nullptr;
};

// ---- A plain host ----------------------------------------------------------------------------

// A process with no host run-time engine: a release converts nothing and has no block to give
// back, so it needs no host; each call runs in a child that the fatal path would end with 1.
TEST_F(ForcingExports, ReleaseFromAProcessWithoutAHostNeedsNoHost) {
    // The premise of the test: a host module still loaded in this process would make the child
    // processes prove nothing.
    ASSERT_EQ(GetModuleHandleW(L"vlhost.dll"), nullptr);
    // The child exits with 0 for the expected status and with 2 for a wrong one, which keeps both
    // apart from the 1 of the fatal path.
    EXPECT_EXIT(std::exit(forceVariableHost(0, nullptr, 0, nullptr) == StatusInvalidArgument ? 0 : 2),
                testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(forceVariableHost(0, u"\\\\10.0.0.7\\x", 0, nullptr) == 0 ? 0 : 2),
                testing::ExitedWithCode(0), "");
}

TEST_F(HostVariant, ForceIsConvertedOnlyWhenNonZeroForcedOnlyWhen1AndABlockAlwaysGivenBack) {
    const char bytes[] = {'q', 'r'};
    const host_standin::HostValue value{host_standin::ValueType::Bytes, 0, 0.0, bytes, 2};
    // The host value is passed as a word that holds its address, and the export receives a pointer
    // to that word.
    const std::uintptr_t word = reinterpret_cast<std::uintptr_t>(&value);
    // The call counts are those of a single forceVariableHost call, obtained by subtracting two
    // snapshots.
    struct Row {
        std::int32_t force;
        std::uint32_t flattenCalls;
        std::uint32_t disposeCalls;
        std::uint32_t forced;  // variables in force afterwards
        bool valueInDocument;  // the text of a released variable holds no value
    };
    const Row rows[] = {
        {0, 0, 0, 0, false},  // released without a value: no block, nothing given back
        {1, 1, 1, 1, true},
        {2, 1, 1, 0, false},  // released, with the converted value attached, then given back
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.force);
        sim.Reset();
        const host_standin::Counters before = Counters();
        // Two separate rules meet here: any value other than 0 converts, but only 1 forces. With 2
        // the host converts once and gets one block back, while the variable is still released.
        ASSERT_EQ(forceVariableHost(0, u"\\\\10.0.0.7\\x", row.force, &word), 0);
        const host_standin::Counters after = Counters();
        EXPECT_EQ(after.flattenCalls - before.flattenCalls, row.flattenCalls);
        EXPECT_EQ(after.disposeCalls - before.disposeCalls, row.disposeCalls);
        // A release without conversion must skip the disposal altogether and not hand the host a
        // null block.
        EXPECT_EQ(after.nullDisposals, before.nullDisposals);
        if (row.flattenCalls != 0) {
            // The host records 32 bits of the word, so only the lower half is compared.
            EXPECT_EQ(after.lastFlatten.first, static_cast<std::uint32_t>(word));
        }
        EXPECT_EQ(StateOf(sim, Other).forcedCount, row.forced);
        const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
        ASSERT_EQ(sends.size(), 3u);
        // A closing tag appears only when the element has content; a variable without a value is
        // written as one self-closing element.
        EXPECT_EQ(Text(sends[1]).find("</Variable>") != std::string::npos, row.valueInDocument) << Text(sends[1]);
    }
    const std::vector<SimForcedVariable> none = ForcedOn(sim, Other);
    EXPECT_TRUE(none.empty());
}

TEST_F(HostVariant, FailedConversionIsReturnedAtOnceWithoutDisposal) {
    const host_standin::HostValue unsupported{host_standin::ValueType::Unsupported, 0, 0.0, nullptr, 0};
    const std::uintptr_t word = reinterpret_cast<std::uintptr_t>(&unsupported);
    const host_standin::Counters before = Counters();
    // The host's own error code comes back unchanged, not translated into a status of the library.
    EXPECT_EQ(forceVariableHost(0, u"\\\\10.0.0.7\\x", 1, &word), host_standin::CannotFlatten);
    const host_standin::Counters after = Counters();
    EXPECT_EQ(after.flattenCalls - before.flattenCalls, 1u);
    // A failed conversion has produced no block, so there is nothing to give back.
    EXPECT_EQ(after.disposeCalls, before.disposeCalls);
    // The conversion precedes the operation: once it has failed, the framework must not have been
    // called at all.
    EXPECT_EQ(sim.JournalCount(), 0);
    // Without a word to read, nothing is converted either.
    EXPECT_EQ(forceVariableHost(0, u"\\\\10.0.0.7\\x", 1, nullptr), StatusInvalidArgument);
    EXPECT_EQ(Counters().flattenCalls, after.flattenCalls);
}

TEST_F(HostVariant, ConvertedValueReachesTheTransactionAndAFailedForceStillGivesTheBlockBack) {
    // Four different bytes, so a changed byte order would show in the value received.
    const std::int32_t number = 0x01020304;
    const host_standin::HostValue value{host_standin::ValueType::Int32, number, 0.0, nullptr, 0};
    const std::uintptr_t word = reinterpret_cast<std::uintptr_t>(&value);
    const std::uint32_t refnum = Start(Target);
    ASSERT_EQ(forceVariableHost(refnum, u"n", 1, &word), 0);
    ASSERT_EQ(apply(refnum), 0);
    const std::vector<SimForcedVariable> forced = ForcedOn(sim, Target);
    ASSERT_EQ(forced.size(), 1u);
    ASSERT_EQ(forced[0].valueSize, 4u);
    std::int32_t received = 0;
    // Copied rather than cast, because the value is a plain byte array with no promised alignment.
    std::memcpy(&received, forced[0].value, 4);
    EXPECT_EQ(received, number);
    // A reference without a path: the operation fails after the conversion, and the block goes
    // back to the host all the same.
    const host_standin::Counters before = Counters();
    EXPECT_EQ(forceVariableHost(0, u"\\\\10.0.0.7", 1, &word), StatusInvalidArgument);
    // Both references are refused only after the conversion, so each of the two calls accounts for
    // one conversion and one disposal in the differences below.
    EXPECT_EQ(forceVariableHost(0, nullptr, 1, &word), StatusInvalidArgument);
    const host_standin::Counters after = Counters();
    EXPECT_EQ(after.flattenCalls - before.flattenCalls, 2u);
    EXPECT_EQ(after.disposeCalls - before.disposeCalls, 2u);
    EXPECT_EQ(after.nullDisposals, before.nullDisposals);
}

}  // namespace
