// A process that ends with the library loaded and transactions open: by the time the library's
// process-wide objects go, the stand-in framework has been detached, and it must receive no
// call after that. Unloading the library instead releases everything, as always.
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "RegistrySandbox.h"
#include "SimClient.h"
#include "SimJournal.h"

namespace qv::test {
namespace {

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// Runs exit_probe.exe with `mode` and answers its exit code.
DWORD RunProbe(const wchar_t* mode) {
    std::wstring commandLine = L"\"" + ProgramFolder() + L"exit_probe.exe\" " + mode;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "exit_probe.exe did not start, error " << GetLastError();
        return 0xFFFFFFFF;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return code;
}

// The calls the stand-in noted after its detach, one name a line.
std::string CallsAfterDetach(const std::wstring& log) {
    std::string text;
    if (FILE* in = _wfopen(log.c_str(), L"rb")) {
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
        std::fclose(in);
    }
    return text;
}

class ProcessExit : public ::testing::Test {
protected:
    ProcessExit() {
        SetSharedDir(registry, SimClient::SharedFolder(L"shared"));
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        log = std::wstring(folder) + L"quorvel-after-detach-" + std::to_wstring(GetCurrentProcessId()) + L".log";
        DeleteFileW(log.c_str());
        SetEnvironmentVariableW(L"QUORVEL_SIM_AFTER_DETACH_LOG", log.c_str());
    }
    ~ProcessExit() override {
        SetEnvironmentVariableW(L"QUORVEL_SIM_AFTER_DETACH_LOG", nullptr);
        DeleteFileW(log.c_str());
    }

    RegistrySandbox registry;
    std::wstring log;
};

TEST_F(ProcessExit, EndingWithOpenTransactionsCallsNothingOfTheDetachedFramework) {
    EXPECT_EQ(RunProbe(L"exit"), 0u);
    EXPECT_EQ(CallsAfterDetach(log), "") << "calls the stand-in received after its detach";
}

TEST_F(ProcessExit, UnloadingWithOpenTransactionsReleasesEveryReference) {
    EXPECT_EQ(RunProbe(L"unload"), 0u);
    EXPECT_EQ(CallsAfterDetach(log), "");
}

}  // namespace
}  // namespace qv::test
