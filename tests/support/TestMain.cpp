// main() of every test program: registers the task-memory spy and fails each test that ends
// with more live task-memory blocks than it started with.
#include <cstdio>
#include <cwchar>
#include <vector>

#include <gtest/gtest.h>

#include "HeapHook.h"
#include "SpyRegistration.h"
#include "TaskMemorySpy.h"
#include "foundation/Win32.h"

namespace {

// The system keeps freed system strings (BSTR) in a cache of task-memory blocks unless the
// variable OANOCACHE is set when the process starts; the leak check would count those blocks.
// Without the variable, the program runs itself again with it and passes on the exit code.
// Returns false when the tests are to run in this process.
bool RanAgainWithoutStringCache(int& exitCode) {
    if (GetEnvironmentVariableW(L"OANOCACHE", nullptr, 0) != 0) {
        return false;
    }
    if (!SetEnvironmentVariableW(L"OANOCACHE", L"1")) {
        return false;
    }
    const wchar_t* line = GetCommandLineW();
    std::vector<wchar_t> commandLine(line, line + std::wcslen(line) + 1);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    exitCode = static_cast<int>(code);
    return true;
}

// Compares the live block count before and after each test. Appended after the result printer,
// it sees the end of a test first (end events go to the listeners in reverse order), so that a
// leak is reported on the test's own line.
class LeakCheck : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override { before_ = qv::test::LiveBlocks(); }

    void OnTestEnd(const testing::TestInfo&) override {
        qv::test::StopFailingAllocations();
        qv::test::StopFailingHeapAllocations();
        const std::uint32_t after = qv::test::LiveBlocks();
        if (after > before_) {
            ADD_FAILURE() << "leaked " << (after - before_) << " task-memory block(s)";
        }
    }

private:
    std::uint32_t before_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    if (RanAgainWithoutStringCache(exitCode)) {
        return exitCode;
    }
    testing::InitGoogleTest(&argc, argv);
    if (!qv::test::RegisterTaskMemorySpy()) {
        std::fprintf(stderr, "the task-memory spy could not be registered\n");
        return 1;
    }
    testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
    return RUN_ALL_TESTS();
}
