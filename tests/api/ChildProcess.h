// Test programs that start a program of the build in a process of their own and look at its
// exit code.
#pragma once

#include <string>

#include <windows.h>

#include <gtest/gtest.h>

namespace qv::test {

// The folder of the running test program, with a final backslash.
inline std::wstring BinaryFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// Runs the command line in `folder` (null: this process's folder), waits for the process and
// answers its exit code; 0xFFFFFFFF, with a test failure, when it does not start.
inline DWORD RunChild(std::wstring commandLine, const wchar_t* folder = nullptr) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process)) {
        ADD_FAILURE() << "the program did not start, error " << GetLastError() << ": "
                      << std::string(commandLine.begin(), commandLine.end());
        return 0xFFFFFFFF;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return code;
}

}  // namespace qv::test
