// quorvel.dll imports the local engine libraries at load time: it does not load without
// either of them. Each load runs in a process of its own (load_probe.exe) on a copy of the
// library in a folder of its own, so that no module already loaded, and nothing beside the
// test programs, can stand in for a missing one.
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"

namespace {

using qv::test::BinaryFolder;

// A fresh folder below the temporary folder, removed with what it holds.
class ScratchFolder {
public:
    ScratchFolder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = std::wstring(temp) + L"qv_load_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~ScratchFolder() {
        for (const std::wstring& file : files_) DeleteFileW((path_ + file).c_str());
        RemoveDirectoryW(path_.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& Path() const { return path_; }
    bool CopyIn(const std::wstring& name) {
        files_.push_back(name);
        return CopyFileW((BinaryFolder() + name).c_str(), (path_ + name).c_str(), FALSE) != 0;
    }

private:
    std::wstring path_;
    std::vector<std::wstring> files_;
};

// The exit code of load_probe.exe on `dll`.
DWORD ProbeLoad(const std::wstring& dll, const std::wstring& folder) {
    return qv::test::RunChild(L"\"" + BinaryFolder() + L"load_probe.exe\" \"" + dll + L"\"", folder.c_str());
}

TEST(LibraryDependenciesTest, LoadsOnlyWithBothLocalEngineLibraries) {
    // The unwinder's DLL is named after the architecture's exception model.
    const std::wstring unwinder = sizeof(void*) == 8 ? L"libgcc_s_seh-1.dll" : L"libgcc_s_dw2-1.dll";
    const std::wstring runtime[] = {unwinder, L"libstdc++-6.dll", L"libwinpthread-1.dll"};
    struct Case {
        const wchar_t* missing;  // or null
        DWORD expected;
    };
    const Case cases[] = {
        {L"tqylce.dll", ERROR_MOD_NOT_FOUND},
        {L"tqylicv_runtime.dll", ERROR_MOD_NOT_FOUND},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        ASSERT_TRUE(folder.CopyIn(L"quorvel.dll"));
        for (const std::wstring& dll : runtime) ASSERT_TRUE(folder.CopyIn(dll));
        for (const wchar_t* engine : {L"tqylce.dll", L"tqylicv_runtime.dll"}) {
            if (c.missing == nullptr || std::wstring(engine) != c.missing) {
                ASSERT_TRUE(folder.CopyIn(engine));
            }
        }
        EXPECT_EQ(ProbeLoad(folder.Path() + L"quorvel.dll", folder.Path()), c.expected)
            << "missing: " << (c.missing != nullptr ? "one engine library" : "nothing");
    }
}

}  // namespace
