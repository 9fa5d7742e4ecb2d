// The Windows build's steps of main(): the process runs without the system's string cache and
// with the task-memory spy registered; both allocators, the task allocator and the C++ heap, can
// be made to fail.
#include "TestProcess.h"

#include <cstdio>
#include <cwchar>
#include <vector>

#include "HeapHook.h"
#include "SpyRegistration.h"
#include "TaskMemorySpy.h"
#include "foundation/Win32.h"

namespace qv::test {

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

}  // namespace

bool PrepareTestProcess(int& exitCode) {
    if (RanAgainWithoutStringCache(exitCode)) {
        return false;
    }
    if (!RegisterTaskMemorySpy()) {
        std::fprintf(stderr, "the task-memory spy could not be registered\n");
        exitCode = 1;
        return false;
    }
    return true;
}

void StopAllAllocationFailures() {
    StopFailingAllocations();
    StopFailingHeapAllocations();
}

}  // namespace qv::test
