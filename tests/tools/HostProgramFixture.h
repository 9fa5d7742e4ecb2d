// Host programs (scanctl.exe, the examples) run as a person runs them, in processes of their
// own, against the stand-in framework. Its controllers are kept in a store folder, so that the
// test sees what the program did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RegistrySandbox.h"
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
    // given.
    Outcome RunPath(const std::string& path, const std::string& arguments, HANDLE out = nullptr) const {
        std::string command = "\"" + path + "\" " + arguments;
        const std::string outPath = work_.File("stdout.txt"), errPath = work_.File("stderr.txt");
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE file = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out != nullptr ? out : file;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        Outcome outcome{0xFFFFFFFFu, {}, {}};
        if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, work_.Path().c_str(), &startup,
                           &process)) {
            WaitForSingleObject(process.hProcess, 60000);
            GetExitCodeProcess(process.hProcess, &outcome.code);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        CloseHandle(file);
        CloseHandle(err);
        outcome.out = ReadAll(outPath);
        outcome.err = ReadAll(errPath);
        return outcome;
    }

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
};

}  // namespace qv::test
