// A process that ends with the library loaded and transactions open: the stand-in framework,
// detached before the library, must receive no call after that. Loading the library loads no
// module that it binds at first use. Unloading it runs under the loader lock: the stand-in
// receives no call then, the open transactions are dropped with their references, and neither
// the framework nor the socket and adapter modules are unloaded.
#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "RegistrySandbox.h"
#include "SimClient.h"
#include "SimJournal.h"

namespace qv::test {
namespace {

// Runs exit_probe.exe with `mode` and answers its exit code.
DWORD RunProbe(const wchar_t* mode) { return RunChild(L"\"" + BinaryFolder() + L"exit_probe.exe\" " + mode); }

// The calls the stand-in noted after its detach (or under the loader lock), one a line.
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

TEST_F(ProcessExit, LoadingAndUnloadingLeaveTheOtherModulesAlone) {
    EXPECT_EQ(RunProbe(L"unload"), 0u) << "6: a module loaded with the library, 7: one unloaded with it, 5: the "
                                          "framework unloaded or its references released";
    EXPECT_EQ(CallsAfterDetach(log), "") << "calls the stand-in received under the loader lock";
}

}  // namespace
}  // namespace qv::test
