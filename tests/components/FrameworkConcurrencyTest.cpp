// Calls on different controllers side by side: a call held on one controller (SimHoldController)
// holds neither the calls on another nor the journal; calls on one controller from several
// threads keep each other's changes. In memory and in a store folder alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SimTestSupport.h"

namespace simtest {
namespace {

const char16_t* const Held = u"Held-PLC";
const char16_t* const Free = u"Free-PLC";

// A generous bound for a call that is not held: reached only when the call waits on the held
// controller, which is the fault these tests look for.
constexpr DWORD NotHeldBound = 60000;

class ConcurrencyTest : public SimTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            wchar_t temp[MAX_PATH];
            GetTempPathW(MAX_PATH, temp);
            folder_ = std::wstring(temp) + L"qv-sim-concurrency-" + std::to_wstring(GetCurrentProcessId());
            CreateDirectoryW(folder_.c_str(), nullptr);
            SetEnvironmentVariableW(L"QUORVEL_SIM_STORE", folder_.c_str());
        }
        SimTest::SetUp();
    }
    void TearDown() override {
        SimTest::TearDown();
        if (GetParam()) {
            SetEnvironmentVariableW(L"QUORVEL_SIM_STORE", nullptr);
            EXPECT_TRUE(RemoveDirectoryW(folder_.c_str())) << "the store folder kept files";
        }
    }

    // Starts `call` on a thread of its own and answers once the held controller holds it.
    std::thread StartHeldCall(const std::function<void()>& call) const {
        std::thread thread(call);
        while (sim.HeldCalls(U(Held)) == 0) Sleep(1);
        return thread;
    }

    // The index in the journal of the first entry of `call` on `target`, or -1.
    std::int32_t JournalIndex(const char* call, const char16_t* target) const {
        for (std::int32_t i = 0; i < sim.JournalCount(); ++i) {
            SimJournalEntry e{};
            EXPECT_EQ(sim.JournalEntryAt(i, &e), 0);
            if (std::string(e.call) == call && Text(e.target) == target) return i;
        }
        return -1;
    }

    std::wstring folder_;
};

// A run of `work` on a thread of its own that tells when it is done.
class Finishing {
public:
    explicit Finishing(const std::function<void()>& work)
        : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread_([this, work] {
              work();
              SetEvent(done_);
          }) {}
    ~Finishing() {
        thread_.join();
        CloseHandle(done_);
    }
    Finishing(const Finishing&) = delete;
    Finishing& operator=(const Finishing&) = delete;
    bool DoneWithin(DWORD milliseconds) const { return WaitForSingleObject(done_, milliseconds) == WAIT_OBJECT_0; }

private:
    HANDLE done_;
    std::thread thread_;
};

TEST_P(ConcurrencyTest, ACallHeldOnOneControllerHoldsNeitherAnotherControllerNorTheJournal) {
    ASSERT_EQ(DeployConfiguration(Held, PeriodDocument(100)), 0);
    sim.HoldController(U(Held), 1);
    std::int32_t heldStatus = -1;
    std::thread held = StartHeldCall([&] { heldStatus = DeployConfiguration(Held, PeriodDocument(200)); });

    std::int32_t deployed = -1, fetched = -1, journaled = -1;
    std::string text;
    SimControllerState state{};
    bool finished = false;
    {
        const Finishing other([&] {
            deployed = DeployConfiguration(Free, PeriodDocument(300));
            fetched = Fetch(Free, ConfigName, &text);
            sim.GetControllerState(U(Free), &state);
            journaled = sim.JournalCount();
        });
        finished = other.DoneWithin(NotHeldBound);
        EXPECT_TRUE(finished) << "a call on another controller waited for the held one";
        EXPECT_EQ(sim.HeldCalls(U(Held)), 1) << "the held call went on";
        if (!finished) sim.HoldController(U(Held), 0);  // so that the other call ends
    }
    sim.HoldController(U(Held), 0);
    held.join();

    EXPECT_EQ(deployed, 0);
    EXPECT_EQ(fetched, 0);
    EXPECT_NE(text.find(">300<"), std::string::npos);
    EXPECT_EQ(state.configured, 1);
    EXPECT_GT(journaled, 0);
    // The held deploy went on once released, and its record follows those of the other
    // controller's calls, which were served meanwhile.
    EXPECT_EQ(heldStatus, 0);
    std::string heldText;
    EXPECT_EQ(Fetch(Held, ConfigName, &heldText), 0);
    EXPECT_NE(heldText.find(">200<"), std::string::npos);
    const std::int32_t otherFetch = JournalIndex("AssemblyHostEndPoint.Fetch", Free);
    ASSERT_GE(otherFetch, 0);
    std::int32_t lastHeldDeploy = -1;
    for (std::int32_t i = 0; i < sim.JournalCount(); ++i) {
        SimJournalEntry e{};
        EXPECT_EQ(sim.JournalEntryAt(i, &e), 0);
        if (std::string(e.call) == "AssemblyHostEndPoint.Deploy" && Text(e.target) == Held) lastHeldDeploy = i;
    }
    EXPECT_GT(lastHeldDeploy, otherFetch);
}

TEST_P(ConcurrencyTest, ThreadsChangingOneControllerKeepEachOthersChanges) {
    constexpr int Threads = 4;
    constexpr int Faults = 8;  // all of them fit in SimControllerState
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < Faults; ++i) EXPECT_EQ(sim.RaiseFault(U(Free), 100 * t + i), 0);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const SimControllerState state = State(Free);
    ASSERT_EQ(state.faultCount, static_cast<std::uint32_t>(Threads * Faults));
    std::vector<std::int32_t> codes(state.faults, state.faults + state.faultCount);
    for (int t = 0; t < Threads; ++t) {
        for (int i = 0; i < Faults; ++i) {
            EXPECT_NE(std::find(codes.begin(), codes.end(), 100 * t + i), codes.end()) << 100 * t + i;
        }
    }
}

// Calls made side by side are journaled together: every record arrives once, in each thread's
// order, and each record of an assembly's data, kept as a change against the one before it,
// gives back the data that its call saw. `threads` threads make `edits` edits each.
void ExpectEachEditJournaledWithTheDataItSaw(const SimClient& sim, int threads, int edits) {
    const auto text = [](int thread, int count) {
        std::string t = "<CEConfig>\n";
        for (int i = 0; i < count; ++i)
            t += "\t<Variable Name=\"T" + std::to_string(thread) + "/AI" + std::to_string(i) + "\"/>\n";
        return t + "</CEConfig>\n";
    };
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&sim, t, edits, &text] {
            ComPtr<IylAssembly> a;
            ASSERT_EQ(sim.CreateAssemblyPackage(a.Put()), 0);
            const std::u16string name = u"T" + Decimal(static_cast<std::uint32_t>(t));
            ASSERT_EQ(a->SetName(U(name.c_str())), S_OK);
            for (int i = 1; i <= edits; ++i) {
                const std::string data = text(t, i);
                ASSERT_EQ(a->SetData(data.data(), static_cast<std::uint32_t>(data.size())), S_OK);
            }
        });
    }
    for (std::thread& thread : running) thread.join();

    std::vector<int> seen(threads, 0);
    for (std::int32_t i = 0; i < sim.JournalCount(); ++i) {
        SimJournalEntry e{};
        ASSERT_EQ(sim.JournalEntryAt(i, &e), 0);
        if (std::string(e.call) != "IylAssembly.SetData") continue;
        const std::u16string name = Text(e.assemblyName);
        ASSERT_GE(name.size(), 2u);
        int t = 0;
        for (std::size_t k = 1; k < name.size(); ++k) t = 10 * t + (name[k] - u'0');
        ASSERT_TRUE(t >= 0 && t < threads);
        std::string data(sim.JournalData(i, nullptr, 0), '\0');
        sim.JournalData(i, &data[0], static_cast<std::uint32_t>(data.size()));
        EXPECT_EQ(data, text(t, ++seen[t])) << "record " << i;
    }
    EXPECT_EQ(seen, std::vector<int>(threads, edits));
}

TEST_P(ConcurrencyTest, CallsFromSeveralThreadsAreEachJournaledWithTheDataTheySaw) {
    ExpectEachEditJournaledWithTheDataItSaw(sim, 4, 40);
}

// Many more threads than cores: calls queue for the journal in long batches, each call woken
// by the one before it and the appends handed from call to call; none is lost or left waiting.
TEST_P(ConcurrencyTest, CallsFromManyThreadsAtOnceAreEachJournaledOnce) {
    ExpectEachEditJournaledWithTheDataItSaw(sim, 48, 5);
}

// A reset releases a held call, which then goes on.
TEST_P(ConcurrencyTest, AResetReleasesAHeldCall) {
    sim.HoldController(U(Held), 1);
    std::int32_t raised = -1;
    std::thread held = StartHeldCall([&] { raised = sim.RaiseFault(U(Held), 7); });
    sim.Reset();
    held.join();
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(sim.HeldCalls(U(Held)), 0);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndStore, ConcurrencyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Store" : "Memory"; });

}  // namespace
}  // namespace simtest
