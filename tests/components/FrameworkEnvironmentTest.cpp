// The test settings that the stand-in reads from its process's environment at each use:
// targets made unreachable, controllers that refuse every change, and a latency of the calls
// that reach a controller.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "SimTestSupport.h"

namespace simtest {
namespace {

const std::int32_t Refusal = static_cast<std::int32_t>(0x80DE01AAu);  // no rule of the stand-in answers it

// An environment variable of this process, unset again when the scope ends.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) { Set(value); }
    ~ScopedVariable() { Set(nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    void Set(const wchar_t* value) const { SetEnvironmentVariableW(name_, value); }

private:
    const wchar_t* name_;
};

class SimEnvironmentTest : public SimTest {
protected:
    // The results of creating an end point, a sender and an ANSI sender for the target.
    std::vector<std::int32_t> Creations(const char* target) const {
        const std::u16string wide(target, target + std::strlen(target));
        ComPtr<AssemblyHostEndPoint> e;
        ComPtr<AssemblyPackageSender> s;
        ComPtr<AssemblyPackageSender> ansi;
        return {sim.CreateAssemblyHostEndPoint(U(u"Industrial"), U(wide.c_str()), e.Put()),
                sim.CreateAssemblyPackageSender2(U(wide.c_str()), s.Put()),
                sim.CreateAssemblyPackageSender(target, ansi.Put())};
    }
};

TEST_F(SimEnvironmentTest, TargetsListedAsUnreachableCannotBeReachedUntilTheVariableGoes) {
    const struct {
        const char* target;
        bool listed;
    } cases[] = {
        {"plc-a", true},   // listed as " Plc-A "
        {"PLC-B", true},   // after an empty item, between tabs
        {"plc-c", true},   // the last item, before a trailing ';'
        {"plc", false},    // a part of a listed name
        {"plc-d", false},  // not listed
    };
    ScopedVariable unreachable(L"QUORVEL_SIM_UNREACHABLE", L" ; Plc-A ;;\tplc-b\t; PLC-C;");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(Creations(c.target), std::vector<std::int32_t>(3, c.listed ? SimResultUnreachable : 0));
    }
    unreachable.Set(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(Creations(c.target), std::vector<std::int32_t>(3, 0));
    }
}

TEST_F(SimEnvironmentTest, ARefusingControllerReportsItsStatusForEveryChangeAndStaysReadable) {
    const char16_t* const target = u"plc5";
    ASSERT_EQ(DeployConfiguration(target, PeriodDocument(500)), 0);
    ASSERT_EQ(sim.RaiseFault(U(target), 17), 0);
    const SimControllerState before = State(target);
    ScopedVariable refuse(L"QUORVEL_SIM_REFUSE", L"plc4=1; PLC5=0x80DE01AA");

    EXPECT_EQ(DeployConfiguration(target, PeriodDocument(900)), Refusal);
    ComPtr<AssemblyPackageSender> s = OpenSender(target);
    ComPtr<IylAssembly> clear = MakeAssembly(PassthroughName, PassthroughType, "");
    EXPECT_EQ(Send(s.Get(), clear.Get(), 6, GUID()), Refusal);
    ComPtr<IylAssembly> lock = MakeLockAssembly(NetworkBytes(Conversation));
    Bytes reply;
    EXPECT_EQ(Send(s.Get(), lock.Get(), 10, Conversation, &reply), Refusal);
    EXPECT_TRUE(reply.empty());

    const SimControllerState after = State(target);
    EXPECT_EQ(after.faultCount, before.faultCount);
    EXPECT_EQ(after.locked, 0);
    EXPECT_EQ(Text(after.deployedText), Text(before.deployedText));
    std::string text;
    EXPECT_EQ(Fetch(target, ConfigName, &text), 0);
    EXPECT_NE(text.find(">500<"), std::string::npos);
    ComPtr<AssemblyHostEndPoint> e = OpenEndPoint(target);
    ComPtr<IylAssembly> found;
    BSTR name = SysAllocString(reinterpret_cast<const OLECHAR*>(ConfigName));
    EXPECT_EQ(e->FindDeployed(name, found.Put()), S_OK);
    SysFreeString(name);

    // Only the named controller refuses, and only while the variable names it.
    EXPECT_EQ(DeployConfiguration(u"plc6", PeriodDocument(900)), 0);
    refuse.Set(nullptr);
    EXPECT_EQ(DeployConfiguration(target, PeriodDocument(900)), 0);
    EXPECT_EQ(Send(s.Get(), clear.Get(), 6, GUID()), 0);
    EXPECT_EQ(State(target).faultCount, 0u);
}

TEST_F(SimEnvironmentTest, RefusalStatusesAreReadAsWrittenAndMalformedItemsIgnored) {
    const struct {
        const wchar_t* value;
        std::int32_t status;  // 0: no item refuses
    } cases[] = {
        {L"plc8=0x80DE01AA", Refusal},
        {L"\t Plc8 = -5 ", -5},
        {L"plc8=0X7f", 127},
        {L"plc8=-2147483648", INT32_MIN},
        {L"plc8=4294967295", -1},
        {L"plc8=0x; plc8=7; plc8=8", 7},  // the first well-formed item counts
        {L"plc8=12x", 0},
        {L"plc8=0x", 0},
        {L"plc8=0x123456789", 0},
        {L"plc8=-2147483649", 0},
        {L"plc8=4294967296", 0},
        {L"plc8=", 0},
        {L"plc8=-0x5", 0},
        {L"plc8=1 2", 0},
        {L"plc8", 0},
        {L"=5", 0},
        {L"plc=5;plc88=5", 0},
    };
    ComPtr<AssemblyPackageSender> s = OpenSender(u"plc8");
    ComPtr<IylAssembly> clear = MakeAssembly(PassthroughName, PassthroughType, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value);
        ScopedVariable refuse(L"QUORVEL_SIM_REFUSE", c.value);
        EXPECT_EQ(Send(s.Get(), clear.Get(), 6, GUID()), c.status);
    }
}

// Whether calls on different controllers overlap during their wait is measured by a benchmark;
// here, that a latency changes no answer and no call.
TEST_F(SimEnvironmentTest, ALatencyChangesNoAnswer) {
    const auto session = [this]() {
        sim.Reset();
        EXPECT_EQ(DeployConfiguration(u"plc9", PeriodDocument(500)), 0);
        EXPECT_EQ(DeployConfiguration(u"plc9", PeriodDocument(700)), 0);  // reads the deployed text first
        std::string text;
        EXPECT_EQ(Fetch(u"plc9", ConfigName, &text), 0);
        ComPtr<AssemblyPackageSender> s = OpenSender(u"plc9");
        ComPtr<IylAssembly> lock = MakeLockAssembly(NetworkBytes(Conversation));
        Bytes reply;
        EXPECT_EQ(Send(s.Get(), lock.Get(), 10, Conversation, &reply), 0);
        std::vector<std::tuple<std::string, std::int32_t, std::int32_t>> calls;
        for (std::int32_t i = 0; i < sim.JournalCount(); ++i) {
            SimJournalEntry entry{};
            EXPECT_EQ(sim.JournalEntryAt(i, &entry), 0);
            calls.emplace_back(entry.call, entry.result, entry.status);
        }
        return std::make_tuple(calls, text, reply);
    };
    const auto plain = session();
    ScopedVariable latency(L"QUORVEL_SIM_LATENCY_MS", L"20");
    EXPECT_EQ(session(), plain);
}

}  // namespace
}  // namespace simtest
