// The stand-in framework's objects, controller rules, journal and injections.
#include <gtest/gtest.h>

#include <cstring>

#include "SimTestSupport.h"
#include "TaskMemorySpy.h"

namespace simtest {
namespace {

// Several tests also spell this target as plc-7, to show that case does not matter.
const char16_t* const Target = u"PLC-7";

// Cuts the first occurrence of the part out of the text. If the part is missing, the expectation
// fails and erase throws, so a case cannot go on with an undamaged document.
std::string Without(std::string text, const std::string& part) {
    const std::size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos);
    return text.erase(at, part.size());
}

// ---- Objects ----------------------------------------------------------------------------

TEST_F(SimTest, ObjectsCountTheirReferencesAndAnswerTheirInterfaces) {
    // The counters cover the whole module, so the test compares against their values at the start
    // rather than against zero.
    const std::int32_t objects = sim.LiveObjectCount();
    const std::int32_t references = sim.ReferenceCount();
    ComPtr<IylAssembly> a = MakeAssembly(u"A", PassthroughType, "data");
    IUnknown* unknown = nullptr;
    ASSERT_EQ(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(a.Get()));
    EXPECT_EQ(sim.LiveObjectCount(), objects + 1);
    // One reference is held by the smart pointer and one by the queried interface, on a single
    // object.
    EXPECT_EQ(sim.ReferenceCount(), references + 2);
    unknown->Release();
    IylAssembly* own = nullptr;
    ASSERT_EQ(a->QueryInterface(reinterpret_cast<const IID&>(SimIidAssembly), reinterpret_cast<void**>(&own)), S_OK);
    EXPECT_EQ(own, a.Get());
    own->Release();
    // Starts as a non-null pointer, so that the null check below proves that a failed query clears
    // its output.
    void* other = &other;
    EXPECT_EQ(a->QueryInterface(reinterpret_cast<const IID&>(SimIidSender), &other), E_NOINTERFACE);
    EXPECT_EQ(a->QueryInterface(IID_IMalloc, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    // Texts and data handed out are the receiver's, and SetData copied the caller's bytes.
    BSTR name = nullptr;
    ASSERT_EQ(a->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"A");
    SysFreeString(name);
    void* data = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(a->GetData(&data, &size), S_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "data");
    CoTaskMemFree(data);

    ComPtr<AssemblyHostEndPoint> e = OpenEndPoint(Target);
    ComPtr<AssemblyPackageSender> s = OpenSender(Target);
    // The three live objects are the assembly, the end point and the sender.
    EXPECT_EQ(sim.LiveObjectCount(), objects + 3);
    // Each smart pointer now holds the last reference to its object, so dropping them must bring
    // both counters back to where they began.
    a.Reset();
    e.Reset();
    s.Reset();
    EXPECT_EQ(sim.LiveObjectCount(), objects);
    EXPECT_EQ(sim.ReferenceCount(), references);
}

TEST_F(SimTest, CreationFailsForAnotherKindAnUnreachableTargetAndClosedObjectsRefuseWork) {
    AssemblyHostEndPoint* e = reinterpret_cast<AssemblyHostEndPoint*>(&e);  // not left as it was
    // An unknown kind must give a failing result, which is negative as an HRESULT, and must also
    // clear the output pointer.
    EXPECT_LT(sim.CreateAssemblyHostEndPoint(U(u"Office"), U(Target), &e), 0);
    EXPECT_EQ(e, nullptr);
    sim.SetUnreachable(U(u"plc-7"), 1);  // targets compare without regard to case
    EXPECT_EQ(sim.CreateAssemblyHostEndPoint(U(u"Industrial"), U(Target), &e), SimResultUnreachable);
    AssemblyPackageSender* s = nullptr;
    EXPECT_EQ(sim.CreateAssemblyPackageSender2(U(Target), &s), SimResultUnreachable);
    // The ANSI entry point takes a narrow string but must find the same unreachable target as the
    // wide ones.
    EXPECT_EQ(sim.CreateAssemblyPackageSender("PLC-7", &s), SimResultUnreachable);
    EXPECT_EQ(s, nullptr);
    // Creation checks whether the target can be reached, so this has to be undone before the
    // objects below are made.
    sim.SetUnreachable(U(Target), 0);

    ComPtr<AssemblyHostEndPoint> endPoint;
    // Created directly and left unopened, because the refusal of a closed end point is what the
    // next deploy checks.
    ASSERT_EQ(sim.CreateAssemblyHostEndPoint(U(u"Industrial"), U(Target), endPoint.Put()), 0);
    ComPtr<IylAssembly> a = MakeAssembly(ConfigName, PassthroughType, PeriodDocument(5));
    // Working on a closed object fails in the call's own result, not in the status that an
    // operation reports.
    EXPECT_EQ(endPoint->Deploy(a.Get(), 2), SimResultNotOpen);
    ComPtr<AssemblyPackageSender> sender;
    ASSERT_EQ(sim.CreateAssemblyPackageSender2(U(Target), sender.Put()), 0);
    std::int32_t status = 0;
    EXPECT_EQ(sender->Send(a.Get(), 6, GUID(), nullptr, nullptr, &status), SimResultNotOpen);
    // The sender refuses work both before Open and after Close, so closing returns it to the state
    // it was created in.
    EXPECT_EQ(sender->Open(GUID()), S_OK);
    EXPECT_EQ(sender->Close(), S_OK);
    EXPECT_EQ(sender->Send(a.Get(), 6, GUID(), nullptr, nullptr, &status), SimResultNotOpen);
}

// ---- Deploy -----------------------------------------------------------------------------

TEST_F(SimTest, DeployOfAFaultyDocumentIsRefusedAndChangesNothing) {
    const std::string good = PeriodDocument(10000);
    const std::u16string inverted = Decimal(~Checksum(good));  // the checksum with the usual inversions
    // The same number with a leading zero is refused too, so the checksum is compared as text and
    // not by value.
    const std::u16string padded = u"0" + Decimal(Checksum(good));
    // One faulty deploy and the status it must give. A null checksum stands in the cases whose
    // fault lies elsewhere, and mode differs from 2 just in the case that tests the mode.
    struct Case {
        const char* what;
        std::string data;
        const std::u16string* checksum;
        std::int32_t mode;
        std::int32_t status;
    } cases[] = {
        {"inverted checksum", good, &inverted, 2, SimStatusBadChecksum},
        {"checksum with a leading zero", good, &padded, 2, SimStatusBadChecksum},
        {"unclosed element", Document("\t<Property Name=\"CPUBasePeriod\">5\n"), nullptr, 2,
         SimStatusMalformedDocument},
        {"another root", "<Config></Config>", nullptr, 2, SimStatusMalformedDocument},
        {"period not a number", Document("\t<Property Name=\"CPUBasePeriod\">x</Property>\n"), nullptr, 2,
         SimStatusMalformedDocument},
        {"fault without its last property",
         Without(FaultsDocument(4), "\t\t\t<Property Name=\"AfterLevel\">-1</Property>\n"), nullptr, 2,
         SimStatusMalformedDocument},
        {"mode 1", good, nullptr, 1, SimStatusBadDeployMode},
    };
    // Puts a good configuration on the controller first, so that a refused deploy has something it
    // could wrongly change. This one is revision 1.
    ASSERT_EQ(DeployConfiguration(Target, PeriodDocument(4000)), 0);
    std::string before;
    ASSERT_EQ(Fetch(Target, ConfigName, &before), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<AssemblyHostEndPoint> e = OpenEndPoint(Target);
        ComPtr<IylAssembly> a = MakeAssembly(ConfigName, PassthroughType, c.data, c.checksum);
        // Copies the deployed text of the current revision into the faulty assembly. Without it
        // each deploy could be refused as stale, and the case's own fault would never be reached.
        ComPtr<IylAssembly> deployed;
        BSTR name = SysAllocString(reinterpret_cast<const OLECHAR*>(ConfigName));
        ASSERT_EQ(e->FindDeployed(name, deployed.Put()), S_OK);
        SysFreeString(name);
        BSTR text = nullptr;
        ASSERT_EQ(deployed->GetDeployedText(&text), S_OK);
        a->SetDeployedText(text);
        SysFreeString(text);
        EXPECT_EQ(Deploy(e.Get(), a.Get(), c.mode), c.status);
        std::int32_t final = 0;
        // A nonzero return says that there is a final status to read, and it must repeat the one
        // that the deploy reported.
        EXPECT_NE(e->FinalStatus(&final), 0);
        EXPECT_EQ(final, c.status);
        std::string after;
        EXPECT_EQ(Fetch(Target, ConfigName, &after), 0);
        EXPECT_EQ(after, before);
        // The revision stays at 1 through all the cases, so a refused deploy does not use up a
        // number.
        EXPECT_EQ(Text(State(Target).deployedText), u"revision 1");
    }
}

TEST_F(SimTest, RedeployNeedsTheCurrentDeployedText) {
    ASSERT_EQ(DeployConfiguration(Target, PeriodDocument(1000)), 0);
    EXPECT_EQ(Text(State(Target).deployedText), u"revision 1");

    // Without the deployed text (as a library that skips the sync would send it): stale.
    ComPtr<AssemblyHostEndPoint> e = OpenEndPoint(Target);
    // The assembly is new and carries no deployed text, while the controller already has revision
    // 1.
    ComPtr<IylAssembly> stale = MakeAssembly(ConfigName, PassthroughType, PeriodDocument(2000));
    EXPECT_EQ(Deploy(e.Get(), stale.Get()), SimStatusStaleRevision);
    BSTR old = SysAllocString(L"revision 0");
    stale->SetDeployedText(old);
    SysFreeString(old);
    // A text that names another revision is refused just like a missing one.
    EXPECT_EQ(Deploy(e.Get(), stale.Get()), SimStatusStaleRevision);

    ASSERT_EQ(DeployConfiguration(Target, PeriodDocument(3000)), 0);
    // Two refused deploys lie between the accepted ones, yet the number moves from 1 to 2: it
    // counts accepted deploys.
    EXPECT_EQ(Text(State(Target).deployedText), u"revision 2");
    std::string text;
    ASSERT_EQ(Fetch(Target, ConfigName, &text), 0);
    EXPECT_NE(text.find(">3000<"), std::string::npos) << text;
}

TEST_F(SimTest, ADeployMergesItsChangeAndFetchAnswersTheWholeConfiguration) {
    // A controller without a configuration answers that the name is not on the target, rather than
    // with an empty document.
    EXPECT_EQ(Fetch(Target, ConfigName), SimStatusNotOnTarget);
    ASSERT_EQ(DeployConfiguration(Target, PeriodDocument(1200)), 0);
    ASSERT_EQ(DeployConfiguration(Target, FaultsDocument(17)), 0);
    // The second period must replace the first, 1200 by 2500, while the fault list deployed in
    // between stays.
    ASSERT_EQ(DeployConfiguration(Target, PeriodDocument(2500)), 0);

    std::string text;
    ASSERT_EQ(Fetch(Target, ConfigName, &text), 0);
    EXPECT_NE(text.find("<Property Name=\"Code\">17</Property>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Property Name=\"CPUBasePeriod\">2500</Property>"), std::string::npos) << text;
    EXPECT_EQ(text.find(">1200<"), std::string::npos) << text;

    // An empty fault list replaces the list; a forced variable replaces its namesake only.
    ASSERT_EQ(DeployConfiguration(Target, Document("\t<FaultConfigurations />\n"
                                                   "\t<Variable URL=\"a\" Enable=\"False\" />\n"
                                                   "\t<Variable URL=\"b\" Enable=\"True\">91</Variable>\n")),
              0);
    // The upper-case A replaces the variable deployed as a, with its new spelling and value, and b
    // keeps its own.
    ASSERT_EQ(DeployConfiguration(Target, Document("\t<Variable URL=\"A\" Enable=\"True\">97*D</Variable>\n")), 0);
    ASSERT_EQ(Fetch(Target, ConfigName, &text), 0);
    // The exact text pins the order of the answer: properties, then variables, then the fault
    // list, although the deploys brought them in another order. The emptied list stays as an empty
    // element.
    EXPECT_EQ(text, Document("\t<Property Name=\"CPUBasePeriod\">2500</Property>\n"
                             "\t<Variable URL=\"A\" Enable=\"True\">97*D</Variable>\n"
                             "\t<Variable URL=\"b\" Enable=\"True\">91</Variable>\n"
                             "\t<FaultConfigurations />\n"));

    // The fetched assembly carries the checksum rule too, and another name is not on target.
    std::vector<std::uint8_t> copy(sim.GetConfiguration(U(Target), nullptr, 0));
    sim.GetConfiguration(U(Target), copy.data(), static_cast<std::uint32_t>(copy.size()));
    EXPECT_EQ(std::string(copy.begin(), copy.end()), text);
    EXPECT_EQ(Fetch(Target, PassthroughName), SimStatusNotOnTarget);
    // Each controller has its own configuration, so a neighbour that received no deploy has
    // nothing to fetch.
    EXPECT_EQ(Fetch(u"PLC-8", ConfigName), SimStatusNotOnTarget);
}

// Checks that a preloaded document is fetched back unchanged and under another spelling of the
// target, and that preloading refuses a malformed document with the same status as a deploy.
TEST_F(SimTest, PreloadGivesTheControllerAConfiguration) {
    const std::string document = FaultsDocument(3);
    ASSERT_EQ(sim.PreloadConfiguration(U(Target), document.data(), static_cast<std::uint32_t>(document.size())), 0);
    std::string text;
    ASSERT_EQ(Fetch(u"plc-7", ConfigName, &text), 0);
    EXPECT_EQ(text, document);
    EXPECT_EQ(sim.PreloadConfiguration(U(Target), "<x", 2), SimStatusMalformedDocument);
}

// ---- Sends ------------------------------------------------------------------------------

TEST_F(SimTest, LockRules) {
    // The identifiers as 16 bytes, the form in which the lock request, its reply and the
    // controller's lockHolder carry them.
    const Bytes asked = NetworkBytes(Conversation);
    const Bytes other = NetworkBytes(OtherConversation);
    ComPtr<AssemblyPackageSender> s = OpenSender(Target);
    ComPtr<IylAssembly> lock = MakeLockAssembly(asked);
    ComPtr<IylAssembly> mode =
        MakeAssembly(PassthroughName, PassthroughType, Document("\t<Property Name=\"IOScanMode\">3</Property>\n"));

    // Without the lock a locked command is refused, and so is a release.
    EXPECT_EQ(Send(s.Get(), mode.Get(), 8, Conversation), SimStatusNotLocked);
    EXPECT_EQ(Send(s.Get(), lock.Get(), 11, Conversation), SimStatusNotLocked);

    // Grant: the reply is the identifier asked for, the command under it is accepted.
    Bytes reply;
    ASSERT_EQ(Send(s.Get(), lock.Get(), 10, Conversation, &reply), 0);
    EXPECT_EQ(reply, asked);
    SimControllerState state = State(Target);
    EXPECT_EQ(state.locked, 1);
    EXPECT_EQ(Bytes(state.lockHolder, state.lockHolder + 16), asked);
    // The same assembly and command under another conversation are refused and the mode stays 0,
    // so holding the lock is tied to the conversation and not to the sender object.
    EXPECT_EQ(Send(s.Get(), mode.Get(), 8, OtherConversation), SimStatusNotLocked);
    EXPECT_EQ(State(Target).scanMode, 0);
    EXPECT_EQ(Send(s.Get(), mode.Get(), 8, Conversation), 0);
    EXPECT_EQ(State(Target).scanMode, 3);

    // Another conversation asking meanwhile: locked. The release frees it.
    ComPtr<IylAssembly> otherLock = MakeLockAssembly(other);
    // The first conversation still holds the lock here, so the request is refused with the status
    // for a held lock, which differs from the one for a command sent without it.
    EXPECT_EQ(Send(s.Get(), otherLock.Get(), 10, OtherConversation, &reply), SimStatusLocked);
    EXPECT_EQ(Send(s.Get(), lock.Get(), 11, Conversation), 0);
    EXPECT_EQ(State(Target).locked, 0);

    // Grant of another identifier, in a short reply: only the grant's identifier holds.
    sim.LockGrantOther(U(Target), other.data());
    sim.LockShortReply(U(Target), 6);
    ASSERT_EQ(Send(s.Get(), lock.Get(), 10, Conversation, &reply), 0);
    EXPECT_EQ(reply, Bytes(other.begin(), other.begin() + 6));
    EXPECT_EQ(Send(s.Get(), mode.Get(), 8, Conversation), SimStatusNotLocked);
    EXPECT_EQ(Send(s.Get(), otherLock.Get(), 11, OtherConversation), 0);

    // A lock held elsewhere, then a refusal with a status of the test's choice.
    sim.LockHold(U(Target), other.data());
    EXPECT_EQ(Send(s.Get(), lock.Get(), 10, Conversation, &reply), SimStatusLocked);
    // Passing null frees the lock held from outside. Otherwise the next request would be answered
    // as locked instead of with the chosen refusal.
    sim.LockHold(U(Target), nullptr);
    sim.LockRefuse(U(Target), -5);
    // The chosen status comes through unchanged, and the refused request leaves the lock free.
    EXPECT_EQ(Send(s.Get(), lock.Get(), 10, Conversation, &reply), -5);
    EXPECT_EQ(State(Target).locked, 0);

    // A lock request must carry 16 bytes.
    ComPtr<IylAssembly> shortLock = MakeLockAssembly(Bytes(4, 1));
    EXPECT_EQ(Send(s.Get(), shortLock.Get(), 10, Conversation, &reply), SimStatusBadLockRequest);
}

// A transaction sends its forcing commands (9, 10) unlocked, with the null conversation: they
// are accepted while the lock is free and refused as locked while another conversation holds
// it. The other commands that need the lock stay refused without the granted identifier.
TEST_F(SimTest, ForcingCommandsWithTheNullConversationNeedOnlyAFreeLock) {
    // With an assembly of this name command 10 switches forcing on, whereas with a lock assembly
    // it asks for the lock. The number alone does not say what a send does.
    const char16_t* forcing = u"{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_ForceVariables";
    ComPtr<AssemblyPackageSender> s = OpenSender(Target);
    ComPtr<IylAssembly> enable =
        MakeAssembly(forcing, PassthroughType, Document("\t<Property Name=\"ForcingEnabled\">True</Property>\n"));
    ComPtr<IylAssembly> force =
        MakeAssembly(forcing, PassthroughType, Document("\t<Variable URL=\"x\" Enable=\"True\">91</Variable>\n"));
    ComPtr<IylAssembly> empty = MakeAssembly(PassthroughName, PassthroughType, std::string());
    const GUID null = {};
    const Bytes other = NetworkBytes(OtherConversation);

    // One send with the null conversation: the assembly, its command, whether another conversation
    // holds the lock, and the status expected.
    struct Row {
        IylAssembly* assembly;
        std::int32_t command;
        bool lockHeldElsewhere;
        std::int32_t expected;
    };
    const Row rows[] = {
        {enable.Get(), 10, false, 0},
        {force.Get(), 9, false, 0},
        {enable.Get(), 10, true, SimStatusLocked},
        {force.Get(), 9, true, SimStatusLocked},
        {empty.Get(), 7, false, SimStatusNotLocked},
        {empty.Get(), 8, false, SimStatusNotLocked},
        {empty.Get(), 11, false, SimStatusNotLocked},
        {empty.Get(), 7, true, SimStatusNotLocked},
    };
    for (const Row& row : rows) {
        // Set anew for every row, either held or free, so that no row depends on the one before
        // it.
        sim.LockHold(U(Target), row.lockHeldElsewhere ? other.data() : nullptr);
        EXPECT_EQ(Send(s.Get(), row.assembly, row.command, null), row.expected)
            << "command " << row.command << (row.lockHeldElsewhere ? " with the lock held elsewhere" : "");
    }
    sim.LockHold(U(Target), nullptr);
    // The two sends accepted with the lock free account for this state: forcing is on and one
    // variable is forced. Both tries of command 7 were refused, so no update was published.
    const SimControllerState state = State(Target);
    EXPECT_EQ(state.forcingEnabled, 1);
    EXPECT_EQ(state.forcedCount, 1u);
    EXPECT_EQ(state.publishedUpdates, 0u);
}

TEST_F(SimTest, AcceptedCommandsChangeTheRunTimeState) {
    ComPtr<AssemblyPackageSender> s = OpenSender(Target);
    ComPtr<IylAssembly> lock = MakeLockAssembly(NetworkBytes(Conversation));
    // The lock is taken first because the commands below run under this conversation. Forcing and
    // publishing would otherwise be judged by the rules for a sender without the lock.
    ASSERT_EQ(Send(s.Get(), lock.Get(), 10, Conversation), 0);
    // Wraps the body in a document, sends it and returns the status. An empty body is sent as no
    // data at all, not as an empty document.
    auto send = [&](const char16_t* name, const std::string& body, std::int32_t command, const GUID& g) {
        ComPtr<IylAssembly> a = MakeAssembly(name, PassthroughType, body.empty() ? std::string() : Document(body));
        return Send(s.Get(), a.Get(), command, g);
    };
    const char16_t* forcing = u"{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_ForceVariables";
    EXPECT_EQ(send(forcing, "\t<Property Name=\"ForcingEnabled\">True</Property>\n", 10, Conversation), 0);
    EXPECT_EQ(send(forcing,
                   "\t<Variable URL=\"x\" Enable=\"True\">97*D</Variable>\n\t<Variable URL=\"y\" "
                   "Enable=\"True\">91</Variable>\n",
                   9, Conversation),
              0);
    // Enable set to False removes the variable from the forced ones, again without regard to case:
    // x and y were forced, Y goes, and x is left.
    EXPECT_EQ(send(forcing, "\t<Variable URL=\"Y\" Enable=\"False\" />\n", 9, Conversation), 0);
    EXPECT_EQ(send(PassthroughName, "", 7, Conversation), 0);
    EXPECT_EQ(send(PassthroughName, "", 7, Conversation), 0);
    SimControllerState state = State(Target);
    EXPECT_EQ(state.forcingEnabled, 1);
    ASSERT_EQ(state.forcedCount, 1u);
    // Command 7 was accepted twice, and each time counts as one published update.
    EXPECT_EQ(state.publishedUpdates, 2u);
    SimForcedVariable v{};
    ASSERT_EQ(sim.ForcedVariableAt(U(Target), 0, &v), 0);
    EXPECT_EQ(Text(v.name), u"x");
    // The value written as 97*D in the document is held as the three bytes a, b and c; 97 is the
    // code of a.
    EXPECT_EQ(Bytes(v.value, v.value + v.valueSize), (Bytes{'a', 'b', 'c'}));
    // One variable is left, so index 1 is past the end and gives a negative result.
    EXPECT_LT(sim.ForcedVariableAt(U(Target), 1, &v), 0);
    // Command 11 also drops the forced variables, so forcing does not outlast it.
    EXPECT_EQ(send(PassthroughName, "", 11, Conversation), 0);
    EXPECT_EQ(State(Target).forcedCount, 0u);

    // The plain sends: faults cleared one by one or all; unknown commands accepted.
    for (std::int32_t code : {4, 9, 12}) {
        ASSERT_EQ(sim.RaiseFault(U(Target), code), 0);
    }
    // Clears one fault by its code and keeps the order of the rest: 4, 9, 12 becomes 4, 12. Like
    // the other plain sends it goes out with the null conversation and needs no lock.
    EXPECT_EQ(send(PassthroughName, "\t<Property Name=\"FaultToClear\">9</Property>\n", 12, GUID()), 0);
    state = State(Target);
    ASSERT_EQ(state.faultCount, 2u);
    EXPECT_EQ(state.faults[0], 4);
    EXPECT_EQ(state.faults[1], 12);
    // Command 6 clears all the faults that are left and needs no data.
    EXPECT_EQ(send(PassthroughName, "", 6, GUID()), 0);
    EXPECT_EQ(State(Target).faultCount, 0u);
    EXPECT_EQ(send(PassthroughName, "", 42, GUID()), 0);
    // The data is checked even for a command that works without any, so a broken document is
    // refused here too.
    EXPECT_EQ(send(PassthroughName, "\t<Property", 6, GUID()), SimStatusMalformedDocument);
}

// ---- Journal and injection --------------------------------------------------------------

TEST_F(SimTest, TheJournalRecordsEachCallWithItsArguments) {
    ComPtr<AssemblyPackageSender> s;
    // Created and opened by hand, so that the test chooses the conversation that the journal must
    // show.
    ASSERT_EQ(sim.CreateAssemblyPackageSender2(U(Target), s.Put()), 0);
    ASSERT_EQ(s->Open(Conversation), S_OK);
    const std::string body = Document("\t<Property Name=\"FaultToClear\">-3</Property>\n");
    ComPtr<IylAssembly> a = MakeAssembly(PassthroughName, PassthroughType, body);
    // No fault with code -3 was raised in this test, yet the send is accepted: clearing a fault
    // that is not there is no error.
    EXPECT_EQ(Send(s.Get(), a.Get(), 12, Conversation), 0);
    // The same assembly with a command that needs the lock gives a second record, which differs in
    // its command and status.
    EXPECT_EQ(Send(s.Get(), a.Get(), 8, Conversation), SimStatusNotLocked);

    const std::vector<SimJournalEntry> sends = Journal("AssemblyPackageSender.Send");
    ASSERT_EQ(sends.size(), 2u);
    const SimJournalEntry& e = sends[0];
    EXPECT_EQ(Text(e.target), Target);
    EXPECT_EQ(Text(e.assemblyName), PassthroughName);
    EXPECT_EQ(std::memcmp(e.typeId, &PassthroughType, 16), 0);
    EXPECT_EQ(e.command, 12);
    EXPECT_EQ(std::memcmp(e.conversation, &Conversation, 16), 0);
    EXPECT_EQ(Text(e.checksumText), Decimal(Checksum(body)));
    // A send has no deploy mode, and the record shows that as -1.
    EXPECT_EQ(e.deployMode, -1);
    // The result is what the call returned, and the status is what the controller answered. A
    // refused send can differ in the second alone.
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(sends[1].status, SimStatusNotLocked);
    ASSERT_EQ(e.dataSize, body.size());
    // The data of the first send, found by its place in the whole journal.
    for (std::int32_t i = 0; i < sim.JournalCount(); ++i) {
        SimJournalEntry any{};
        sim.JournalEntryAt(i, &any);
        if (std::string(any.call) == "AssemblyPackageSender.Send") {
            std::string data(sim.JournalData(i, nullptr, 0), '\0');
            EXPECT_EQ(sim.JournalData(i, &data[0], static_cast<std::uint32_t>(data.size())), body.size());
            EXPECT_EQ(data, body);
            break;
        }
    }
    EXPECT_EQ(Journal("AssemblyPackageSender.Open").size(), 1u);
    // An index equal to the count is one past the last record and must give a negative result.
    EXPECT_LT(sim.JournalEntryAt(sim.JournalCount(), nullptr), 0);
}

TEST_F(SimTest, TheNthCallOfANamedOperationFailsOrReportsTheInjectedStatus) {
    // The count runs over all objects of the module: the open of e1 is the first call and that of
    // e2 the second, which fails. The third succeeds, so an injection is used up once it has
    // struck.
    sim.InjectResult("AssemblyHostEndPoint.Open", 2, E_ACCESSDENIED);
    ComPtr<AssemblyHostEndPoint> e1 = OpenEndPoint(Target);
    ComPtr<AssemblyHostEndPoint> e2;
    ASSERT_EQ(sim.CreateAssemblyHostEndPoint(U(u"Industrial"), U(Target), e2.Put()), 0);
    EXPECT_EQ(e2->Open(), E_ACCESSDENIED);
    EXPECT_EQ(e2->Open(), S_OK);

    // A deploy that the injection refuses reports the status and changes nothing.
    sim.InjectStatus("AssemblyHostEndPoint.Deploy", 1, -77);
    ComPtr<IylAssembly> a = MakeAssembly(ConfigName, PassthroughType, PeriodDocument(100));
    EXPECT_EQ(Deploy(e1.Get(), a.Get()), -77);
    EXPECT_EQ(State(Target).configured, 0);
    // The same deploy now goes through, which shows that the refusal came from the injection and
    // not from the assembly.
    EXPECT_EQ(Deploy(e1.Get(), a.Get()), 0);
    EXPECT_EQ(State(Target).configured, 1);

    // The results' readers report an injected status; FinalStatus then applies.
    sim.InjectStatus("AssemblyHostEndPoint.NextResult", 1, -78);
    EXPECT_EQ(Deploy(e1.Get(), a.Get()), -78);  // stale (no deployed text), read as -78
    std::int32_t refused = 0;
    EXPECT_EQ(e1->FinalStatus(&refused), 1);
    EXPECT_EQ(refused, SimStatusStaleRevision);
    // FinalStatus can be overridden in the same way, and it still returns 1 to say that there is a
    // status.
    sim.InjectStatus("AssemblyHostEndPoint.FinalStatus", 1, -79);
    std::int32_t final = 0;
    EXPECT_EQ(e1->FinalStatus(&final), 1);
    EXPECT_EQ(final, -79);

    // Entry points and assembly operations; a send reporting a status changes nothing.
    sim.InjectResult("CreateAssemblyPackage", 1, E_OUTOFMEMORY);
    IylAssembly* none = nullptr;
    // A failed creation must leave a null pointer, so that the caller has nothing to release.
    EXPECT_EQ(sim.CreateAssemblyPackage(&none), E_OUTOFMEMORY);
    EXPECT_EQ(none, nullptr);
    sim.InjectResult("IylAssembly.SetName", 1, E_FAIL);
    // The injected failure comes before any effect: the assembly keeps its old name, as the read
    // below shows.
    EXPECT_EQ(a->SetName(U(u"renamed")), E_FAIL);
    BSTR name = nullptr;
    ASSERT_EQ(a->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), ConfigName);
    SysFreeString(name);
    ComPtr<AssemblyPackageSender> s = OpenSender(Target);
    ASSERT_EQ(sim.RaiseFault(U(Target), 5), 0);
    ComPtr<IylAssembly> clear = MakeAssembly(PassthroughName, PassthroughType, "");
    // The fault raised above is the witness: it survives the send with the injected status, and
    // the same send without an injection clears it.
    sim.InjectStatus("AssemblyPackageSender.Send", 1, -80);
    EXPECT_EQ(Send(s.Get(), clear.Get(), 6, GUID()), -80);
    EXPECT_EQ(State(Target).faultCount, 1u);
    EXPECT_EQ(Send(s.Get(), clear.Get(), 6, GUID()), 0);
    EXPECT_EQ(State(Target).faultCount, 0u);
}

TEST_F(SimTest, TaskMemoryRunningOutIsAnswerNotACrash) {
    ASSERT_EQ(DeployConfiguration(Target, PeriodDocument(100)), 0);
    ComPtr<AssemblyHostEndPoint> e = OpenEndPoint(Target);
    ComPtr<IylAssembly> a;
    // The assembly and the end point are made before memory runs out, so that the failures fall on
    // the calls under test and not on the preparation.
    ASSERT_EQ(sim.CreateAssemblyPackage(a.Put()), 0);
    IylAssembly* raw = a.Get();
    std::int32_t status = 0;
    BSTR name = nullptr;
    // Starts as a non-null pointer, so that the null check below proves that GetData clears its
    // output when it fails.
    void* data = &data;
    std::uint32_t size = 0;
    {
        // Task memory allocations fail while this object lives. The block ends before the checks,
        // so that they and the last fetch run with memory available again.
        qv::test::ScopedAllocationFailure fail(0);
        EXPECT_EQ(e->Fetch(U(ConfigName), &raw, &status), S_OK);  // the document is written in task memory
        EXPECT_EQ(a->GetName(&name), E_OUTOFMEMORY);
        EXPECT_EQ(a->GetData(&data, &size), E_OUTOFMEMORY);
    }
    // The fetch itself returned S_OK, so running out of memory shows in its status, as an internal
    // failure.
    EXPECT_EQ(status, SimStatusInternalFailure);
    EXPECT_EQ(data, nullptr);
    // A normal fetch succeeds afterwards, so the failed one left the controller's configuration in
    // place.
    EXPECT_EQ(Fetch(Target, ConfigName), 0);
}

// Every status and result that the stand-in reports is named by it; another value is not, and
// leaves the outputs as they were.
TEST_F(SimTest, EachReportedStatusHasItsNameAndMeaning) {
    const struct {
        std::int32_t code;
        const char* name;
    } cases[] = {
        {SimStatusBadChecksum, "SimStatusBadChecksum"},
        {SimStatusMalformedDocument, "SimStatusMalformedDocument"},
        {SimStatusStaleRevision, "SimStatusStaleRevision"},
        {SimStatusBadDeployMode, "SimStatusBadDeployMode"},
        {SimStatusNotLocked, "SimStatusNotLocked"},
        {SimStatusLocked, "SimStatusLocked"},
        {SimStatusBadLockRequest, "SimStatusBadLockRequest"},
        {SimStatusStoreUnreadable, "SimStatusStoreUnreadable"},
        {SimStatusInternalFailure, "SimStatusInternalFailure"},
        {SimStatusNotOnTarget, "SimStatusNotOnTarget"},
        {SimResultNotOpen, "SimResultNotOpen"},
        {SimResultUnreachable, "SimResultUnreachable"},
        {SimResultBadKind, "SimResultBadKind"},
        {SimResultPointer, "SimResultPointer"},
    };
    ASSERT_NE(sim.StatusText, nullptr);
    for (const auto& c : cases) {
        const char* name = nullptr;
        const char* meaning = nullptr;
        ASSERT_EQ(sim.StatusText(c.code, &name, &meaning), 1) << c.name;
        EXPECT_STREQ(name, c.name);
        ASSERT_NE(meaning, nullptr);
        EXPECT_NE(std::string(meaning), "") << c.name;
    }
    const char* name = "kept";
    const char* meaning = "kept";
    for (std::int32_t other :
         {0, -66305, static_cast<std::int32_t>(0x80DE010Au), static_cast<std::int32_t>(0x80004005u)}) {
        EXPECT_EQ(sim.StatusText(other, &name, &meaning), 0) << other;
        EXPECT_STREQ(name, "kept");
        EXPECT_STREQ(meaning, "kept");
    }
    EXPECT_EQ(sim.StatusText(SimStatusLocked, nullptr, &meaning), SimResultPointer);
    EXPECT_EQ(sim.StatusText(SimStatusLocked, &name, nullptr), SimResultPointer);
}

// ---- Loader variants --------------------------------------------------------------------

TEST(SimVariants, EachFolderOffersItsEntryPoints) {
    const SimClient ansi(SimClient::ModulePath(L"shared-ansi"));
    ASSERT_NE(ansi.Module(), nullptr);
    // The copy is a module of its own beside the one that the other tests use, so it has to be
    // reset separately below.
    EXPECT_NE(ansi.Module(), SimClient::Main().Module());
    EXPECT_EQ(ansi.CreateAssemblyPackageSender2, nullptr);
    ASSERT_NE(ansi.CreateAssemblyPackageSender, nullptr);
    EXPECT_NE(ansi.CreateAssemblyHostEndPoint, nullptr);

    // The ANSI sender reads its target in the ANSI code page.
    ansi.Reset();
    const char target[] = "Halle-\xC4";
    wchar_t expected[16] = {};
    // What the byte 0xC4 means depends on the system's ANSI code page, so the expected name is
    // converted at run time instead of being written out.
    MultiByteToWideChar(CP_ACP, 0, target, -1, expected, 16);
    AssemblyPackageSender* sender = nullptr;
    ASSERT_EQ(ansi.CreateAssemblyPackageSender(target, &sender), 0);
    sender->Release();
    SimJournalEntry entry{};
    ASSERT_EQ(ansi.JournalEntryAt(0, &entry), 0);
    EXPECT_STREQ(entry.call, "CreateAssemblyPackageSender");
    EXPECT_EQ(Text(entry.target), std::u16string(reinterpret_cast<const char16_t*>(expected)));
    EXPECT_EQ(ansi.LiveObjectCount(), 0);

    const SimClient noEndPoint(SimClient::ModulePath(L"shared-noendpoint"));
    ASSERT_NE(noEndPoint.Module(), nullptr);
    // Just the end point's entry is missing here, and the absence of one must not keep the client
    // from finding the rest.
    EXPECT_EQ(noEndPoint.CreateAssemblyHostEndPoint, nullptr);
    EXPECT_NE(noEndPoint.CreateAssemblyPackageSender2, nullptr);
    EXPECT_NE(noEndPoint.CreateAssemblyPackage, nullptr);

    const SimClient empty(SimClient::ModulePath(L"shared-empty"));
    EXPECT_EQ(empty.Module(), nullptr);
    // The folder has to exist, or the null module above would prove nothing more than a wrong
    // path.
    EXPECT_NE(GetFileAttributesW(SimClient::SharedFolder(L"shared-empty\\DeploymentFramework").c_str()),
              INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace simtest
