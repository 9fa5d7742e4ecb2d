// Host programs (scanctl.exe, the examples) run as a person runs them, in processes of their
// own, against the stand-in framework. Its controllers are kept in a store folder, so that the
// test sees what the program did.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RegistrySandbox.h"
#include "osdep/UniqueHandle.h"
#include "SimJournal.h"
#include "TempDirectory.h"

namespace qv::test {

struct Outcome {
    DWORD code;
    std::string out;
    std::string err;
};

inline std::string ReadAll(const std::string& path) {
    std::string text;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    CloseHandle(file);
    return text;
}

// The system's error after `call` failed: its number and its text.
inline std::string LastError(const std::string& call) {
    const DWORD code = GetLastError();
    char buffer[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             sizeof buffer, nullptr);
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == ' ')) --n;
    return call + " failed: error " + std::to_string(code) + ": " + std::string(buffer, n);
}

inline std::size_t LineCount(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n' ? 1 : 0;
    return n;
}

class HostProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::test::SetSharedDir(registry_, SimClient::SharedFolder(L"shared"));
        SetEnvironmentVariableA("QUORVEL_SIM_STORE", store_.Path().c_str());
        SetEnvironmentVariableA("SCANCTL_TARGET", nullptr);
        Sim().Reset();
    }
    void TearDown() override {
        Sim().Reset();
        SetEnvironmentVariableA("QUORVEL_SIM_STORE", nullptr);
    }

    static const SimClient& Sim() { return SimClient::Main(); }

    // Runs `program` (beside this program) with `arguments`; its output goes to files.
    Outcome RunProgram(const char* program, const std::string& arguments) const {
        return RunPath(Folder() + program, arguments);
    }

    // The folder of this program, with its trailing backslash.
    static std::string Folder() {
        char self[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
        const std::string path(self, n);
        return path.substr(0, path.find_last_of("\\/") + 1);
    }

    // Runs the program at `path` in the work folder (where what it writes by default, such as
    // apply's backups, lands); its output goes to files, or standard output to `out` when one is
    // given. A program that cannot be run fails the test, and the outcome says why: its code is
    // NotStarted or NotWaited and its err names the call that failed with the system's error.
    Outcome RunPath(const std::string& path, const std::string& arguments, HANDLE out = nullptr) const {
        const std::string command = "\"" + path + "\" " + arguments;
        const std::string outPath = work_.File("stdout.txt"), errPath = work_.File("stderr.txt");
        Outcome outcome{NotStarted, {}, {}};
        std::string why;
        {
            SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
            const UniqueHandle file = FromCreate(
                CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
            if (!file) why = LastError("CreateFileA " + outPath);
            const UniqueHandle err = FromCreate(
                CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
            if (!err && why.empty()) why = LastError("CreateFileA " + errPath);
            if (why.empty()) outcome.code = StartAndWait(command, out != nullptr ? out : file.Get(), err.Get(), why);
        }
        outcome.out = ReadAll(outPath);
        outcome.err = ReadAll(errPath);
        if (!why.empty()) {
            outcome.err = "RunPath: " + why + "\n" + outcome.err;
            ADD_FAILURE() << command << "\n" << why;
        }
        return outcome;
    }

    // RunPath's codes for a program that did not start and for one whose end could not be
    // waited for; no program of the build exits with either.
    static constexpr DWORD NotStarted = 0xEEEE0001u;
    static constexpr DWORD NotWaited = 0xEEEE0002u;

    std::string Configuration(const char16_t* target) const {
        std::string text(Sim().GetConfiguration(reinterpret_cast<const std::uint16_t*>(target), nullptr, 0), '\0');
        if (!text.empty()) {
            Sim().GetConfiguration(reinterpret_cast<const std::uint16_t*>(target), &text[0],
                                   static_cast<std::uint32_t>(text.size()));
        }
        return text;
    }

    qv::test::RegistrySandbox registry_;
    TempDirectory store_;
    TempDirectory work_;

private:
    using UniqueHandle = tq::pql::osdep::UniqueHandle;
    static UniqueHandle FromCreate(HANDLE handle) { return tq::pql::osdep::FromCreate(handle); }

    // Wine answers ERROR_INTERNAL_ERROR when the new process ended, with no status of its own,
    // while Wine was still setting it up: before any code of the program or of its DLLs ran. On
    // a loaded machine that happens now and then. As nothing of the program ran, it is started
    // again, a bounded number of times, each time noted on standard error; every other error,
    // and this one at the last attempt, fails the test.
    static constexpr int StartAttempts = 3;

    // Runs `command` in the work folder with standard output to `out` and standard error to
    // `err` and answers its exit code; NotStarted or NotWaited, with `why`, when it cannot. The
    // wait has no time limit of its own: a slow machine is no failure, and the suite's time
    // limit ends a program that hangs.
    DWORD StartAndWait(std::string command, HANDLE out, HANDLE err, std::string& why) const {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        for (int attempt = 1; !CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                              work_.Path().c_str(), &startup, &process);
             ++attempt) {
            const DWORD error = GetLastError();
            why = LastError("CreateProcessA");
            if (error != ERROR_INTERNAL_ERROR || attempt == StartAttempts) return NotStarted;
            std::fprintf(stderr,
                         "RunPath: %s (attempt %d of %d: the new process ended before it began, starting it again)\n",
                         why.c_str(), attempt, StartAttempts);
        }
        why.clear();
        const UniqueHandle child(process.hProcess), thread(process.hThread);
        if (WaitForSingleObject(child.Get(), INFINITE) != WAIT_OBJECT_0) {
            why = LastError("WaitForSingleObject");
            return NotWaited;
        }
        DWORD code = 0;
        if (!GetExitCodeProcess(child.Get(), &code)) {
            why = LastError("GetExitCodeProcess");
            return NotWaited;
        }
        return code;
    }
};

}  // namespace qv::test
