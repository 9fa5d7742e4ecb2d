// The fault exports against the stand-in framework (the local engine not running): clearing
// faults by plain sends, and the fault configurations of a controller added, replaced,
// removed, counted and listed, at once and inside transactions, checked against what the
// controller stores.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationSweep.h"
#include "ConfFaultCompare.h"
#include "OperationFixture.h"
#include "TaskMemorySpy.h"
#include "TextHelpers.h"
#include "api/Status.h"
#include "config/CEConfigData.h"
#include "foundation/ByteBuffer.h"
#include "foundation/TaskMemory.h"

namespace {

using namespace qv::test;
using namespace tq::quorvel;

// Runs the fault entry points, which the fixture offers as callable members, against the simulated
// framework `sim`, then judges them by its state and its journal of calls. Edits go in as
// ConfFault records; StoredFaults parses them back from the controller's configuration text, while
// Listed reads them through the list export with a FaultBlock. A refnum of 0 acts on the target at
// once, and one from Start collects edits until apply. Journal counts grow until sim.Reset, so
// tests either reset first or compare differences.
const Utf16 Target = u"10.0.0.5";
constexpr std::int32_t Refused = static_cast<std::int32_t>(0x80DE0F01u);
constexpr std::int32_t Failed = static_cast<std::int32_t>(0x80070005u);

// The value of the property `name` inside `text`, which must hold it.
long long PropertyIn(const std::string& text, const std::string& name) {
    // The quote in front of the name is part of the search text, so looking for Level cannot stop
    // at AfterLevel, whose quote stands before the A.
    const std::string open = "<Property Name=\"" + name + "\">";
    const std::size_t at = text.find(open);
    EXPECT_NE(at, std::string::npos) << name << " in " << text;
    // The function returns a value, so it can only record a failure with EXPECT and must still
    // return something; 0 keeps stoll away from a position that does not exist. stoll stops at the
    // first character that is no digit, so "-6</Property>" gives -6.
    return at == std::string::npos ? 0 : std::stoll(text.substr(at + open.size()));
}

// The fault configurations the controller stores, read from its configuration text.
std::vector<ConfFault> StoredFaults(const SimClient& sim, const Utf16& target) {
    // Parsing the text, rather than asking the list export, keeps this check independent of the
    // code under test. The result has the order of the text, which the tests rely on when they
    // compare whole vectors.
    const std::string text = ConfigurationOf(sim, target);
    std::vector<ConfFault> faults;
    for (std::size_t at = text.find("<Fault>"); at != std::string::npos; at = text.find("<Fault>", at + 1)) {
        // The entry is cut off before its closing tag, so a property missing from one fault is
        // reported and not silently taken from the next one.
        const std::string entry = text.substr(at, text.find("</Fault>", at) - at);
        faults.push_back(ConfFault{static_cast<std::int32_t>(PropertyIn(entry, "Code")),
                                   static_cast<std::int32_t>(PropertyIn(entry, "Level")),
                                   static_cast<std::uint32_t>(PropertyIn(entry, "FailureThreshold")),
                                   static_cast<std::uint32_t>(PropertyIn(entry, "SampleTime")),
                                   static_cast<std::int32_t>(PropertyIn(entry, "AfterLevel"))});
    }
    return faults;
}

// A host block with room for `room` records, its count set to the room.
class FaultBlock {
public:
    // Sizes the storage in 32-bit words: with 20-byte records a room of 2 needs (4 + 40) / 4 = 11
    // words. A room of 0 still gets space for one record, so that Untouched(0) can look behind the
    // count without leaving the storage. The fill pattern shows later which records were written.
    explicit FaultBlock(std::uint32_t room)
        : storage_((sizeof(std::uint32_t) + (room == 0 ? 1 : room) * sizeof(ConfFault)) / sizeof(std::uint32_t),
                   0xEEEEEEEEu) {
        // The count works both ways: going in it tells the export how many records fit, coming out
        // it tells how many were filled in.
        Block()->count = room;
        handle_ = Block();
    }
    _ConfFaultArray* Block() { return reinterpret_cast<_ConfFaultArray*>(storage_.data()); }
    // The list export takes the address of a pointer to the block. The pointer leads into this
    // object's own storage, so the object must outlive the call.
    _ConfFaultArray** Handle() { return &handle_; }
    std::uint32_t Count() { return Block()->count; }
    // Copies record `i` out by its byte offset behind the count; with 20-byte records, record 1
    // starts at 4 + 20 = 24. The index is not checked, so the caller keeps it within the room.
    ConfFault At(std::uint32_t i) {
        ConfFault f;
        std::memcpy(&f, reinterpret_cast<const unsigned char*>(Block()) + sizeof(std::uint32_t) + i * sizeof(f),
                    sizeof(f));
        return f;
    }
    // Looks at Code alone, which is enough because no record used in these tests has the fill
    // pattern as its code.
    bool Untouched(std::uint32_t i) {
        const ConfFault f = At(i);
        return f.Code == static_cast<std::int32_t>(0xEEEEEEEEu);
    }

private:
    // Words instead of bytes, so that the count at the front is aligned for direct access.
    std::vector<std::uint32_t> storage_;
    _ConfFaultArray* handle_ = nullptr;
};

// The fields follow the order Code, Level, FailureThreshold, SampleTime, AfterLevel. Within each
// of these records the five values differ, so two swapped fields would show, and the negative
// levels check that the sign survives the way through the text.
const ConfFault One = {1, 2, 3, 1000, -1};
const ConfFault Two = {2, 4, 5, 500, 0};
const ConfFault Three = {3, -6, 7, 250, 8};
// Has the code of Two and differs from it in the other four fields, so a replacement that kept any
// old field would be noticed.
const ConfFault TwoReplaced = {2, 9, 10, 4000, 11};

class FaultExports : public OperationFixture {
protected:
    // Counts the journal entries of one framework call since the last reset, whichever export
    // caused them, setup calls included.
    std::size_t Count(const char* call) const { return CallsOf(sim, call).size(); }
    // Lists through the export with a block of the given room. The block's count is read only
    // after the call, when it holds the number of records delivered, so a room of 5 with two
    // faults yields two entries and no fill pattern.
    std::vector<ConfFault> Listed(std::uint32_t refnum, std::uint32_t room) {
        FaultBlock block(room);
        EXPECT_EQ(allFaults(refnum, Target.c_str(), block.Handle()), 0);
        std::vector<ConfFault> listed;
        for (std::uint32_t i = 0; i < block.Count(); ++i) listed.push_back(block.At(i));
        return listed;
    }
};

// ---- Clearing faults ------------------------------------------------------------------------

TEST_F(FaultExports, ClearAllFaultsAndClearFaultUseThePlainSend) {
    // The simulator takes 16-bit integers where the exports take char16_t; the two have the same
    // size but are distinct types, hence the cast.
    const auto* target = reinterpret_cast<const std::uint16_t*>(Target.c_str());
    // Three faults are raised and the middle one is cleared, so the check below can tell removing
    // that code from removing the first, the last or all of them.
    for (std::int32_t code : {4, 9, 12}) ASSERT_EQ(sim.RaiseFault(target, code), 0);
    ASSERT_EQ(clearFault(Target.c_str(), 9), 0);
    // Exactly one command in the journal means that no further send frames it, unlike the three
    // sends that a direct forcing operation makes.
    EXPECT_EQ(SentCommands(sim), std::vector<std::int32_t>{12});
    const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
    EXPECT_EQ(std::vector<std::uint8_t>(sends[0].entry.conversation, sends[0].entry.conversation + 16),
              std::vector<std::uint8_t>(16, 0))
        << "the null conversation";
    // The code to clear travels as a property in the package's data; clearing everything, further
    // down, is command 6 with no data at all.
    EXPECT_NE(std::string(sends[0].data.begin(), sends[0].data.end()).find(Property("FaultToClear", 9)),
              std::string::npos);
    SimControllerState state = StateOf(sim, Target);
    ASSERT_EQ(state.faultCount, 2u);
    EXPECT_EQ(state.faults[0], 4);
    EXPECT_EQ(state.faults[1], 12);

    ASSERT_EQ(clearAllFaults(Target.c_str()), 0);
    EXPECT_EQ(SentCommands(sim), (std::vector<std::int32_t>{12, 6}));
    EXPECT_TRUE(CallsOf(sim, "AssemblyPackageSender.Send")[1].data.empty());
    EXPECT_EQ(StateOf(sim, Target).faultCount, 0u);

    // With the framework present a null target is an invalid argument. The same two calls without
    // it give StatusFrameworkNotLoaded, as the last test of this file checks.
    EXPECT_EQ(clearAllFaults(nullptr), StatusInvalidArgument);
    EXPECT_EQ(clearFault(nullptr, 1), StatusInvalidArgument);
    // The number counts calls from the injection onwards: two sends have already been made here,
    // and 1 still means the next one. The refused status must come back unchanged.
    sim.InjectStatus("AssemblyPackageSender.Send", 1, Refused);
    EXPECT_EQ(clearFault(Target.c_str(), 1), Refused);
}

// ---- The round trip on one controller -------------------------------------------------------

TEST_F(FaultExports, RoundTripOutsideATransaction) {
    // Each call with refnum 0 is complete in itself, so the stored list can be compared right
    // after it.
    ASSERT_EQ(addFault(0, Target.c_str(), &One), 0);
    EXPECT_EQ(StoredFaults(sim, Target), (std::vector<ConfFault>{One}));
    ASSERT_EQ(addFault(0, Target.c_str(), &Two), 0);
    ASSERT_EQ(addFault(0, Target.c_str(), &Three), 0);
    EXPECT_EQ(StoredFaults(sim, Target), (std::vector<ConfFault>{One, Two, Three}));
    // A record whose code is already configured takes the place of the old one, so the order stays
    // 1, 2, 3 instead of the new record moving to the end.
    ASSERT_EQ(addFault(0, Target.c_str(), &TwoReplaced), 0);
    EXPECT_EQ(StoredFaults(sim, Target), (std::vector<ConfFault>{One, TwoReplaced, Three}));
    // The argument is a fault code, not an index: 1 removes One, which stood at index 0.
    ASSERT_EQ(clearConfigured(0, Target.c_str(), 1), 0);
    EXPECT_EQ(StoredFaults(sim, Target), (std::vector<ConfFault>{TwoReplaced, Three}));

    std::uint32_t count = 0;
    ASSERT_EQ(faultCount(0, Target.c_str(), &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Listed(0, 1), std::vector<ConfFault>{TwoReplaced}) << "a block too small is filled";
    // The room is larger than the list, so the export must lower the count from 5 to 2.
    EXPECT_EQ(Listed(0, 5), (std::vector<ConfFault>{TwoReplaced, Three}));
}

TEST_F(FaultExports, RoundTripInsideATransactionReadsTheTargetOnce) {
    // An unrelated property is stored first, so that the end of the test can show that fault edits
    // carry the rest of the configuration along.
    Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
    ASSERT_EQ(addFault(0, Target.c_str(), &One), 0);
    // Taken after the first addFault, because that call, made outside the transaction, fetches and
    // deploys by itself.
    const std::size_t fetchesBefore = Count("AssemblyHostEndPoint.Fetch");
    const std::size_t deploysBefore = Count("AssemblyHostEndPoint.Deploy");
    const std::uint32_t refnum = Start(Target);
    ASSERT_EQ(addFault(refnum, Target.c_str(), &Two), 0);
    ASSERT_EQ(addFault(refnum, Target.c_str(), &Three), 0);
    ASSERT_EQ(addFault(refnum, Target.c_str(), &TwoReplaced), 0);
    ASSERT_EQ(clearConfigured(refnum, Target.c_str(), 1), 0);
    // Has to be checked before the reads with refnum 0 further down, since those fetch from the
    // target too and would raise the difference.
    EXPECT_EQ(Count("AssemblyHostEndPoint.Fetch") - fetchesBefore, 1u) << "only the first edit reads the target";
    EXPECT_EQ(Count("AssemblyHostEndPoint.Deploy"), deploysBefore) << "nothing deployed before the apply";
    // The pending data has already lost code 1, but the controller must still hold it until the
    // apply.
    EXPECT_EQ(StoredFaults(sim, Target), std::vector<ConfFault>{One});

    // Read with the refnum: what the apply would deploy, so that the code the transaction
    // removed stays removed; the target itself is unchanged.
    std::uint32_t count = 0;
    ASSERT_EQ(faultCount(refnum, Target.c_str(), &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Listed(refnum, 3), (std::vector<ConfFault>{TwoReplaced, Three}));
    // Refnum 0 looks past the open transaction at the target, so the two listings differ while
    // edits are pending.
    EXPECT_EQ(Listed(0, 3), std::vector<ConfFault>{One});

    ASSERT_EQ(apply(refnum), 0);
    // Four pending edits end in a single deployment.
    EXPECT_EQ(Count("AssemblyHostEndPoint.Deploy") - deploysBefore, 1u);
    EXPECT_EQ(StoredFaults(sim, Target), (std::vector<ConfFault>{TwoReplaced, Three}));
    EXPECT_NE(ConfigurationOf(sim, Target).find(Property("CPUBasePeriod", 5)), std::string::npos)
        << "the rest of the configuration stays";
    EXPECT_EQ(Listed(0, 3), (std::vector<ConfFault>{TwoReplaced, Three}));
}

std::string Text(const Call& call) { return std::string(call.data.begin(), call.data.end()); }

// What an edit made of the text `before` when every call read the pending data back.
std::string RereadAndEdit(const std::string& before, void (*edit)(tq::pql::CEConfigData&)) {
    // The reference result for the next test: parse the earlier text, make one edit, write it out
    // again. An export that keeps its parsed document between calls must produce the same bytes as
    // this slow way.
    tq::pql::CEConfigData document;
    EXPECT_EQ(document.ReadXml(before.data(), static_cast<std::uint32_t>(before.size())), S_OK);
    edit(document);
    std::uint8_t* text = nullptr;
    std::uint32_t length = 0;
    EXPECT_EQ(document.GetXml(&text, &length), S_OK);
    // The text was allocated by GetXml and belongs to the caller. The block frees it on return,
    // after the returned string has taken its copy.
    const tq::pql::TaskMemoryBlock block(text);
    return std::string(reinterpret_cast<const char*>(text), length);
}

// Runs each edit twice, once through the export and once through RereadAndEdit on the text pending
// before it, and compares the written texts. Fault and period edits alternate because both change
// the same pending configuration and must see each other's results.
TEST_F(FaultExports, EveryEditInATransactionWritesWhatReadingThePendingDataBackWould) {
    // The target's configuration holds a released variable with a value, which its text
    // carries but a written text never does.
    tq::pql::CEConfigData held;
    ASSERT_EQ(held.SetForcedVariable(Wide(u"held"), true, tq::pql::ByteBuffer("\x05\x06", 2)), S_OK);
    held.SetCPUBasePeriod(5);
    std::uint8_t* text = nullptr;
    std::uint32_t length = 0;
    ASSERT_EQ(held.GetXml(&text, &length), S_OK);
    std::string configuration(reinterpret_cast<const char*>(text), length);
    tq::pql::TaskFree(text);
    // Replaces the six characters of "True", quotes included, and thereby marks the variable as
    // released while its value stays in the text. GetXml would not write that combination, so it
    // has to be made by hand.
    configuration.replace(configuration.find("\"True\""), 6, "\"False\"");
    Preload(sim, Target, configuration);

    using Edit = void (*)(tq::pql::CEConfigData&);
    // Pairs an export call with the same edit on a plain document. Both are function pointers, so
    // the lambdas cannot capture anything, and the fixture and the refnum are passed in.
    struct Step {
        std::int32_t (*call)(FaultExports&, std::uint32_t);
        Edit edit;
    };
    const Step steps[] = {
        {[](FaultExports& t, std::uint32_t r) { return t.addFault(r, Target.c_str(), &Two); },
         [](tq::pql::CEConfigData& d) {
             // The numbers repeat Two, as the later edits repeat Three and TwoReplaced; a record
             // and its copy here must change together, or the texts differ for no real reason.
             d.AddFaultConfiguration({2, 4, 5, 500, 0});
         }},
        {[](FaultExports& t, std::uint32_t r) { return t.setPeriod(r, Target.c_str(), 70); },
         [](tq::pql::CEConfigData& d) { d.SetCPUBasePeriod(70); }},
        {[](FaultExports& t, std::uint32_t r) { return t.addFault(r, Target.c_str(), &Three); },
         [](tq::pql::CEConfigData& d) {
             d.AddFaultConfiguration({3, -6, 7, 250, 8});
         }},
        {[](FaultExports& t, std::uint32_t r) { return t.addFault(r, Target.c_str(), &TwoReplaced); },
         [](tq::pql::CEConfigData& d) {
             d.AddFaultConfiguration({2, 9, 10, 4000, 11});
         }},
        {[](FaultExports& t, std::uint32_t r) { return t.clearConfigured(r, Target.c_str(), 3); },
         [](tq::pql::CEConfigData& d) { d.RemoveFaultConfiguration(3); }},
        {[](FaultExports& t, std::uint32_t r) { return t.setPeriod(r, Target.c_str(), 80); },
         [](tq::pql::CEConfigData& d) { d.SetCPUBasePeriod(80); }},
    };
    const std::uint32_t refnum = Start(Target);
    std::string pending = configuration;  // the first edit reads the target's configuration
    for (const Step& step : steps) {
        // Computed before the export runs, from the text that was pending until then.
        const std::string expected = RereadAndEdit(pending, step.edit);
        ASSERT_EQ(step.call(*this, refnum), 0);
        // Goes on from the text the export really wrote, not from the expected one, so a
        // difference in one step is not reported again in every later step.
        pending = Text(CallsOf(sim, "IylAssembly.SetData").back());
        EXPECT_EQ(pending, expected);
    }
    // A failed edit changes nothing: the next one starts from the same data.
    sim.InjectResult("IylAssembly.SetChecksumText", 1, Failed);
    EXPECT_EQ(setPeriod(refnum, Target.c_str(), 90), StatusAssemblyFailure);
    sim.InjectResult("IylAssembly.SetData", 1, Failed);
    EXPECT_EQ(addFault(refnum, Target.c_str(), &One), StatusAssemblyFailure);
    // The text last handed to SetData is the starting point for the edit to 95, and the apply must
    // then deploy exactly the text of that edit.
    const std::string afterFailures = Text(CallsOf(sim, "IylAssembly.SetData").back());
    const std::string expected = RereadAndEdit(afterFailures, [](tq::pql::CEConfigData& d) { d.SetCPUBasePeriod(95); });
    ASSERT_EQ(setPeriod(refnum, Target.c_str(), 95), 0);
    EXPECT_EQ(Text(CallsOf(sim, "IylAssembly.SetData").back()), expected);
    ASSERT_EQ(apply(refnum), 0);
    EXPECT_EQ(ConfigurationOf(sim, Target), expected);
}

// ---- Adding and removing --------------------------------------------------------------------

TEST_F(FaultExports, AddOnATargetWithoutConfigurationDeploysTwiceThroughOneEndPoint) {
    // Nothing is stored on this target yet, so the add has to create the configuration as well;
    // both deployments must go through the one end point that is opened and closed here.
    ASSERT_EQ(addFault(0, Target.c_str(), &Three), 0);
    EXPECT_EQ(StoredFaults(sim, Target), std::vector<ConfFault>{Three});
    EXPECT_EQ(Count("CreateAssemblyHostEndPoint"), 1u);
    EXPECT_EQ(Count("AssemblyHostEndPoint.Open"), 1u);
    EXPECT_EQ(Count("AssemblyHostEndPoint.Deploy"), 2u);
    EXPECT_EQ(Count("AssemblyHostEndPoint.Close"), 1u);
    const std::vector<Call> fetches = CallsOf(sim, "AssemblyHostEndPoint.Fetch");
    ASSERT_EQ(fetches.size(), 1u);
    // The fetch reports that the target has no configuration, and the add treats this as an empty
    // start rather than an error.
    EXPECT_EQ(fetches[0].entry.status, SimStatusNotOnTarget);

    // Inside a transaction the same: the pending configuration starts empty.
    const Utf16 fresh = u"10.0.0.6";
    const std::uint32_t refnum = Start(fresh);
    ASSERT_EQ(addFault(refnum, fresh.c_str(), &One), 0);
    ASSERT_EQ(apply(refnum), 0);
    EXPECT_EQ(StoredFaults(sim, fresh), std::vector<ConfFault>{One});
}

// The existing fault comes from literal text and not from an earlier addFault, so the export must
// find the code by reading the target. Its other fields are all 1, and any of them left over would
// fail the comparison.
TEST_F(FaultExports, AddForAConfiguredCodeReplacesIt) {
    Preload(sim, Target,
            Document("\t<FaultConfigurations>\n\t\t<Fault>\n\t\t\t<Property Name=\"Code\">2</Property>\n"
                     "\t\t\t<Property Name=\"Level\">1</Property>\n"
                     "\t\t\t<Property Name=\"FailureThreshold\">1</Property>\n"
                     "\t\t\t<Property Name=\"SampleTime\">1</Property>\n"
                     "\t\t\t<Property Name=\"AfterLevel\">1</Property>\n\t\t</Fault>\n"
                     "\t</FaultConfigurations>\n"));
    ASSERT_EQ(addFault(0, Target.c_str(), &TwoReplaced), 0);
    EXPECT_EQ(StoredFaults(sim, Target), std::vector<ConfFault>{TwoReplaced});
}

TEST_F(FaultExports, ClearingAnUnknownCodeOrOnAnEmptyControllerDeploysNothing) {
    // No configuration on the target: the end point is released without Close.
    ASSERT_EQ(clearConfigured(0, Target.c_str(), 4), 0);
    EXPECT_EQ(Count("AssemblyHostEndPoint.Deploy"), 0u);
    EXPECT_EQ(Count("AssemblyHostEndPoint.Close"), 0u);
    // Clearing on an empty controller must not leave an empty configuration behind either.
    EXPECT_EQ(StateOf(sim, Target).configured, 0);

    sim.Reset();
    ASSERT_EQ(addFault(0, Target.c_str(), &One), 0);
    const std::size_t deploys = Count("AssemblyHostEndPoint.Deploy");
    ASSERT_EQ(clearConfigured(0, Target.c_str(), 4), 0);
    EXPECT_EQ(Count("AssemblyHostEndPoint.Deploy"), deploys);
    // One Close belongs to the addFault and one to the clear, which did find a configuration this
    // time and closes its end point although it deploys nothing.
    EXPECT_EQ(Count("AssemblyHostEndPoint.Close"), 2u);
    EXPECT_EQ(StoredFaults(sim, Target), std::vector<ConfFault>{One});

    // Inside a transaction an unknown code adds nothing to it.
    const std::uint32_t refnum = Start(Target);
    ASSERT_EQ(clearConfigured(refnum, Target.c_str(), 4), 0);
    ASSERT_EQ(apply(refnum), 0);
    // An apply with nothing pending must not deploy the unchanged configuration again.
    EXPECT_EQ(Count("AssemblyHostEndPoint.Deploy"), deploys);
}

TEST_F(FaultExports, FailuresOfTheEditEndTheOperationWithTheirStatus) {
    // One injected failure: `status` chooses between InjectStatus and InjectResult, `nth` counts
    // calls from the injection, and `closes` is the number of Close calls made by the failing
    // addFault alone.
    struct Row {
        const char* call;
        std::int32_t nth;
        bool status;
        std::int32_t value;
        std::int32_t expected;
        std::size_t closes;
    };
    // Failures in creating an object are mapped to a status of the library, while those of Open,
    // Fetch and Deploy come back as injected. An end point is closed even when Open failed; the
    // two rows that expect no Close are those where creating an object failed.
    const Row rows[] = {
        {"CreateAssemblyHostEndPoint", 1, false, Failed, StatusTargetFailure, 0},
        {"AssemblyHostEndPoint.Open", 1, false, Failed, Failed, 1},
        {"CreateAssemblyPackage", 2, false, Failed, StatusAssemblyFailure, 0},  // the fetched one
        {"AssemblyHostEndPoint.Fetch", 1, false, Failed, Failed, 1},
        {"AssemblyHostEndPoint.Fetch", 1, true, Refused, Refused, 1},
        {"AssemblyHostEndPoint.Deploy", 1, false, Failed, Failed, 1},
        {"AssemblyHostEndPoint.Deploy", 2, false, Failed, Failed, 1},
        {"AssemblyHostEndPoint.Deploy", 2, true, Refused, Refused, 1},
        {"IylAssembly.SetChecksumText", 1, false, Failed, StatusAssemblyFailure, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.call) + " #" + std::to_string(row.nth));
        sim.Reset();
        // Every row starts from a controller that already holds One, so there is a stored list to
        // lose and the edit takes the path of an existing configuration.
        ASSERT_EQ(addFault(0, Target.c_str(), &One), 0);
        const std::vector<ConfFault> stored = StoredFaults(sim, Target);
        const std::size_t closes = Count("AssemblyHostEndPoint.Close");
        if (row.status) {
            sim.InjectStatus(row.call, row.nth, row.value);
        } else {
            sim.InjectResult(row.call, row.nth, row.value);
        }
        EXPECT_EQ(addFault(0, Target.c_str(), &Two), row.expected);
        EXPECT_EQ(Count("AssemblyHostEndPoint.Close") - closes, row.closes);
        // The second Deploy is left out because the first has gone through by then, so the stored
        // list is no longer certain to be the old one. In every other row the controller must be
        // unchanged.
        if (std::string(row.call) != "AssemblyHostEndPoint.Deploy" || row.nth == 1) {
            EXPECT_EQ(StoredFaults(sim, Target), stored);
        }
        // Whatever the failing step was, all references to the simulator's objects must have been
        // released.
        EXPECT_EQ(sim.ReferenceCount(), 0);
    }
}

// ---- Reading the list -----------------------------------------------------------------------

TEST_F(FaultExports, ListFillsWhatFitsAndANullHandleIsWrongOnlyWhenFaultsExist) {
    // Without a configuration: no faults, status 0, also for a null handle.
    std::uint32_t count = 7;
    ASSERT_EQ(faultCount(0, Target.c_str(), &count), 0);
    EXPECT_EQ(count, 0u);
    FaultBlock empty(3);
    ASSERT_EQ(allFaults(0, Target.c_str(), empty.Handle()), 0);
    EXPECT_EQ(empty.Count(), 0u);
    EXPECT_TRUE(empty.Untouched(0));
    // The handle is needed only when there is something to write, so null passes here; the same
    // call gives StatusInvalidArgument once three faults are stored.
    EXPECT_EQ(allFaults(0, Target.c_str(), nullptr), 0);

    for (const ConfFault& f : {One, Two, Three}) ASSERT_EQ(addFault(0, Target.c_str(), &f), 0);
    // Room for two of three faults: the first two in stored order are delivered, and the call
    // still succeeds.
    FaultBlock two(2);
    ASSERT_EQ(allFaults(0, Target.c_str(), two.Handle()), 0);
    EXPECT_EQ(two.Count(), 2u);
    EXPECT_EQ(two.At(0), One);
    EXPECT_EQ(two.At(1), Two);
    // A room of 0 is valid even though faults exist: status 0, count 0 and nothing written behind
    // the count.
    FaultBlock none(0);
    ASSERT_EQ(allFaults(0, Target.c_str(), none.Handle()), 0);
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_TRUE(none.Untouched(0));

    EXPECT_EQ(allFaults(0, Target.c_str(), nullptr), StatusInvalidArgument);
    // A valid handle to a null block counts the same as a null handle.
    _ConfFaultArray* nothing = nullptr;
    EXPECT_EQ(allFaults(0, Target.c_str(), &nothing), StatusInvalidArgument);
    EXPECT_EQ(allFaults(0, nullptr, two.Handle()), StatusInvalidArgument);
    EXPECT_EQ(faultCount(0, Target.c_str(), nullptr), StatusInvalidArgument);
}

TEST_F(FaultExports, ReadFailuresAreReturned) {
    // With one fault stored, a successful count would write 1, so the 5 checked at the end proves
    // that failed reads leave the caller's variable alone.
    ASSERT_EQ(addFault(0, Target.c_str(), &One), 0);
    std::uint32_t count = 5;
    sim.InjectStatus("AssemblyHostEndPoint.Fetch", 1, Refused);
    EXPECT_EQ(faultCount(0, Target.c_str(), &count), Refused);
    sim.InjectResult("AssemblyHostEndPoint.Fetch", 1, Failed);
    // Reading maps a failing Fetch result to StatusTargetFailure, whereas addFault hands the same
    // failure back as it is. A refused status passes through in both.
    EXPECT_EQ(faultCount(0, Target.c_str(), &count), StatusTargetFailure);
    sim.InjectResult("CreateAssemblyHostEndPoint", 1, Failed);
    EXPECT_EQ(faultCount(0, Target.c_str(), &count), StatusTargetFailure);
    EXPECT_EQ(count, 5u);
    // This test starts no transaction, so 9 names none.
    EXPECT_EQ(faultCount(9, Target.c_str(), &count), StatusInvalidRefnum);
}

// ---- Every path leaves nothing behind -------------------------------------------------------

TEST_F(FaultExports, MemoryExhaustionAnywhereGivesAStatusAndLeavesNothingBehind) {
    struct Row {
        const char* name;
        std::int32_t (*call)(FaultExports&);
    };
    // The operations to sweep, each written so that it can be repeated from a freshly reset
    // simulator with One stored.
    const Row rows[] = {
        {"AddOneConfigurableFault", [](FaultExports& t) { return t.addFault(0, Target.c_str(), &Two); }},
        {"ClearOneConfigurableFault", [](FaultExports& t) { return t.clearConfigured(0, Target.c_str(), 1); }},
        {"GetAllConfiguredFaults",
         [](FaultExports& t) {
             FaultBlock block(2);
             return t.allFaults(0, Target.c_str(), block.Handle());
         }},
        {"ClearFault", [](FaultExports& t) { return t.clearFault(Target.c_str(), 3); }},
        {"ForceVariable", [](FaultExports& t) { return t.forceVariable(0, u"\\\\10.0.0.5\\x", true, "ab", 2); }},
        {"EnableForcing and ForceVariable applied",
         [](FaultExports& t) {
             // Each step runs only while the ones before it succeeded, so `result` keeps the first
             // failure. The cancel runs in any case to end a transaction that a failure left open;
             // after a successful apply the refnum is no longer valid and the cancel's status does
             // not matter.
             std::uint32_t refnum = 0;
             std::int32_t result = t.start(Target.c_str(), &refnum);
             result = result == StatusOk ? t.enableForcing(refnum, Target.c_str(), 1) : result;
             result = result == StatusOk ? t.forceVariable(refnum, u"x", true, "ab", 2) : result;
             result = result == StatusOk ? t.addFault(refnum, Target.c_str(), &Three) : result;
             result = result == StatusOk ? t.apply(refnum) : result;
             t.cancel(refnum);
             return result;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim.Reset();
        ASSERT_EQ(addFault(0, Target.c_str(), &One), 0);
        // The operation must succeed without any injected failure first, otherwise the sweep would
        // only exercise an ordinary error path.
        ASSERT_EQ(row.call(*this), StatusOk);
        SweepAllocations(Allocator::TaskMemory, FailOnce, [&](AllocationFailure& failure) {
            sim.Reset();
            ASSERT_EQ(addFault(0, Target.c_str(), &One), 0);
            // Measured after the setup, so that blocks still held from the first addFault are not
            // taken for leaks of the operation.
            const std::uint32_t live = LiveBlocks();
            // Only this call is exposed to the failing allocation; the reset and the setup above
            // run normally.
            failure.During([&] { return row.call(*this); });
            EXPECT_EQ(sim.ReferenceCount(), 0);
            EXPECT_EQ(LiveBlocks(), live);
        });
    }
}

// ---- Order of checks ------------------------------------------------------------------------

class WithoutFramework : public OperationFixture {
protected:
    // Under this argument the exports that get as far as needing the framework answer
    // StatusFrameworkNotLoaded, which makes the order of their checks visible.
    WithoutFramework() : OperationFixture(L"shared-empty") {}
};

// A null pointer and the absent framework are both wrong at once, so the returned status tells
// which check comes first. Exchanging the two checks in an export would change its row.
TEST_F(WithoutFramework, NullPointersAreTestedFirstOnlyByTheOperationsThatSaySo) {
    std::uint32_t count = 0;
    FaultBlock block(1);
    struct Row {
        const char* name;
        std::int32_t result;
        std::int32_t expected;
    };
    // The calls run while the table is being built. A null handle for the list gives
    // StatusFrameworkNotLoaded because it matters only once faults have been found, and that needs
    // the framework; a null target is refused before.
    const Row rows[] = {
        {"EnableForcing", enableForcing(0, nullptr, 1), StatusFrameworkNotLoaded},
        {"ClearAllForces", clearAllForces(nullptr), StatusFrameworkNotLoaded},
        {"ClearAllFaults", clearAllFaults(nullptr), StatusFrameworkNotLoaded},
        {"ClearFault", clearFault(nullptr, 1), StatusFrameworkNotLoaded},
        {"ForceVariable", forceVariable(0, nullptr, true, nullptr, 0), StatusInvalidArgument},
        {"ForceVariable without path", forceVariable(0, u"\\\\10.1.1.1", true, nullptr, 0), StatusInvalidArgument},
        {"AddOneConfigurableFault target", addFault(0, nullptr, &One), StatusInvalidArgument},
        {"AddOneConfigurableFault record", addFault(0, Target.c_str(), nullptr), StatusInvalidArgument},
        {"ClearOneConfigurableFault", clearConfigured(0, nullptr, 1), StatusInvalidArgument},
        {"GetConfiguredFaultCount target", faultCount(0, nullptr, &count), StatusInvalidArgument},
        {"GetConfiguredFaultCount count", faultCount(0, Target.c_str(), nullptr), StatusInvalidArgument},
        {"GetAllConfiguredFaults", allFaults(0, nullptr, block.Handle()), StatusInvalidArgument},
        {"GetAllConfiguredFaults handle", allFaults(0, Target.c_str(), nullptr), StatusFrameworkNotLoaded},
        {"EnableForcing with target", enableForcing(0, Target.c_str(), 1), StatusFrameworkNotLoaded},
        {"ForceVariable with reference", forceVariable(0, u"\\\\10.1.1.1\\x", true, nullptr, 0),
         StatusFrameworkNotLoaded},
    };
    for (const Row& row : rows) EXPECT_EQ(row.result, row.expected) << row.name;
}

}  // namespace
