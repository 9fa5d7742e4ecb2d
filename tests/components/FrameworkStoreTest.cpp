// The store folder: controllers and journal shared by separate processes, each controller's file
// locked on its own, and a damaged store file reported as a status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "SimTestSupport.h"

namespace simtest {
namespace {

// Both the test and its child processes use this name, so they meet on one controller in the
// shared store.
const char16_t* const Target = u"Shared-PLC";
// The child's arguments travel in environment variables, since its command line carries nothing
// but the test filter.
const wchar_t* const ChildFaults = L"QV_SIM_CHILD_FAULTS";
const wchar_t* const ChildBase = L"QV_SIM_CHILD_BASE";

// Gives an empty string when the variable is unset, empty or too long: for a value that does not
// fit, the call returns the size it needs, which is not below MAX_PATH.
std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(value, n) : std::wstring();
}

class SimStoreTest : public SimTest {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"qv-sim-store-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        SetEnvironmentVariableW(L"QUORVEL_SIM_STORE", folder_.c_str());
        // The folder and the variable come first, so that whatever the base set-up does already
        // meets the store.
        SimTest::SetUp();
    }
    void TearDown() override {
        SimTest::TearDown();  // removes the store's files
        SetEnvironmentVariableW(L"QUORVEL_SIM_STORE", nullptr);
        // RemoveDirectoryW fails on a folder that is not empty, so its success also shows that the
        // base tear-down removed every store file.
        EXPECT_TRUE(RemoveDirectoryW(folder_.c_str())) << "the store folder kept files";
    }

    // Runs this program's child test, which raises `count` faults from `base` on Target.
    PROCESS_INFORMATION StartChild(int base, int count) const {
        wchar_t program[MAX_PATH];
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=SimStoreChild.RaiseFaults";
        SetEnvironmentVariableW(ChildFaults, std::to_wstring(count).c_str());
        SetEnvironmentVariableW(ChildBase, std::to_wstring(base).c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        EXPECT_TRUE(
            CreateProcessW(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            << "CreateProcessW failed: error " << GetLastError();
        SetEnvironmentVariableW(ChildFaults, nullptr);
        SetEnvironmentVariableW(ChildBase, nullptr);
        return process;
    }

    // Rebuilds the name of a controller's file: the target in upper case, each UTF-16 unit as four
    // hex digits. The S of Shared-PLC is 0x53 and becomes 0053, so the ten characters give forty
    // digits.
    std::wstring ControllerFile(const char16_t* target) const {
        static const wchar_t Hex[] = L"0123456789ABCDEF";
        std::u16string upper = target;
        CharUpperBuffW(reinterpret_cast<wchar_t*>(&upper[0]), static_cast<DWORD>(upper.size()));
        std::wstring name = folder_ + L"\\";
        for (char16_t c : upper) {
            for (int shift = 12; shift >= 0; shift -= 4) {
                name += Hex[(c >> shift) & 0xF];
            }
        }
        return name + L".controller";
    }

    std::wstring folder_;
};

TEST_F(SimStoreTest, TwoProcessesChangingOneControllerKeepEachOthersChanges) {
    ASSERT_EQ(DeployConfiguration(Target, PeriodDocument(500)), 0);
    constexpr int Count = 15;  // both children's faults fit in SimControllerState
    PROCESS_INFORMATION first = StartChild(0, Count);
    PROCESS_INFORMATION second = StartChild(1000, Count);
    // Both children are started before the first wait, so their changes can overlap. The exit code
    // is 0 only if the child's test passed or was skipped.
    for (PROCESS_INFORMATION* p : {&first, &second}) {
        ASSERT_EQ(WaitForSingleObject(p->hProcess, 120000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(p->hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(p->hProcess);
        CloseHandle(p->hThread);
    }

    const SimControllerState state = State(u"shared-plc");
    ASSERT_EQ(state.faultCount, 2u * Count);
    std::vector<std::int32_t> codes(state.faults, state.faults + state.faultCount);
    // The order in which the two children's faults arrive is not fixed, so each code is searched
    // for: 0 to 14 from one child, 1000 to 1014 from the other.
    for (int i = 0; i < Count; ++i) {
        EXPECT_NE(std::find(codes.begin(), codes.end(), i), codes.end()) << i;
        EXPECT_NE(std::find(codes.begin(), codes.end(), 1000 + i), codes.end()) << 1000 + i;
    }
    // The parent's configuration outlived the children's changes, and their calls are journaled.
    std::string text;
    EXPECT_EQ(Fetch(Target, ConfigName, &text), 0);
    EXPECT_NE(text.find(">500<"), std::string::npos);
    // Each child creates one sender per fault, which makes 30 records for the two.
    EXPECT_EQ(Journal("CreateAssemblyPackageSender2").size(), static_cast<std::size_t>(2 * Count));
}

// Each controller's file has a lock of its own across processes: a child changes one controller
// while a call of this process holds another.
TEST_F(SimStoreTest, AProcessChangesOneControllerWhileAnotherProcessHoldsAnother) {
    const char16_t* const held = u"Held-PLC";
    sim.HoldController(U(held), 1);
    std::int32_t raised = -1;
    std::thread holder([&] { raised = sim.RaiseFault(U(held), 5); });
    while (sim.HeldCalls(U(held)) == 0) Sleep(1);

    constexpr int Count = 3;
    PROCESS_INFORMATION child = StartChild(0, Count);
    // A generous bound, reached only when the child waits for the held controller.
    const bool ended = WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the child waited for the controller this process holds";
    EXPECT_EQ(sim.HeldCalls(U(held)), 1);
    sim.HoldController(U(held), 0);
    holder.join();
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(State(Target).faultCount, static_cast<std::uint32_t>(Count));
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(State(held).faultCount, 1u);
}

TEST_F(SimStoreTest, AnUnreadableStoreFileIsAStatus) {
    ASSERT_EQ(sim.RaiseFault(U(Target), 1), 0);
    const HANDLE file = CreateFileW(ControllerFile(Target).c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "QSIM", 4, &written, nullptr);
    CloseHandle(file);

    SimControllerState state{};
    // The control function returns the status directly, while the send, the deploy and the fetch
    // below must report the same one as the outcome of their operation.
    EXPECT_EQ(sim.GetControllerState(U(Target), &state), SimStatusStoreUnreadable);
    ComPtr<AssemblyPackageSender> s = OpenSender(Target);
    ComPtr<IylAssembly> a = MakeAssembly(PassthroughName, PassthroughType, "");
    EXPECT_EQ(Send(s.Get(), a.Get(), 6, GUID()), SimStatusStoreUnreadable);
    ComPtr<AssemblyHostEndPoint> e = OpenEndPoint(Target);
    ComPtr<IylAssembly> c = MakeAssembly(ConfigName, PassthroughType, PeriodDocument(1));
    EXPECT_EQ(Deploy(e.Get(), c.Get()), SimStatusStoreUnreadable);
    EXPECT_EQ(Fetch(Target, ConfigName), SimStatusStoreUnreadable);
}

// Run only as the child of the test above (it sets the variables).
TEST(SimStoreChild, RaiseFaults) {
    const std::wstring count = Environment(ChildFaults);
    if (count.empty()) {
        GTEST_SKIP() << "runs as a child process of the store test";
    }
    const SimClient& sim = SimClient::Main();
    const int base = std::stoi(Environment(ChildBase));
    // Each round changes the controller and then creates a sender, which leaves a journal record
    // for the parent to count. A failed assertion ends the child with a nonzero exit code.
    for (int i = 0; i < std::stoi(count); ++i) {
        ASSERT_EQ(sim.RaiseFault(U(Target), base + i), 0);
        AssemblyPackageSender* sender = nullptr;
        ASSERT_EQ(sim.CreateAssemblyPackageSender2(U(Target), &sender), 0);
        sender->Release();
    }
}

}  // namespace
}  // namespace simtest
