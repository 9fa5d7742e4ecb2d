// Which modules the library takes, and from where. quorvel.dll loads without the local engine
// libraries (it loads them at first use), and neither it nor the framework it loads takes a DLL
// from the host's current folder: copies planted there (build/planted, each setting
// QV_RAN_PLANTED when its attach code runs) never run. Each case runs in a process of its own
// (load_probe.exe, plant_probe.exe) on copies in folders of their own, so that no module
// already loaded, and nothing beside the test programs, can stand in for a missing one.
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "RegistrySandbox.h"
#include "SimClient.h"
#include "SimJournal.h"
#include "TempDirectory.h"
#include "TraceFile.h"

namespace {

using qv::test::BinaryFolder;

// plant_probe.exe's exit code bits.
constexpr DWORD PlantedRan = 1;
constexpr DWORD CompanionBeside = 2;
constexpr DWORD EngineBeside = 4;

// A fresh folder below the temporary folder, named after `name` and the process.
std::wstring TempFolder(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"qv_" + name + L"_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
}

// A folder made for the test (`path` with a final backslash), removed with what it was given.
class ScratchFolder {
public:
    explicit ScratchFolder(std::wstring path) : path_(std::move(path)) { CreateDirectoryW(path_.c_str(), nullptr); }
    ~ScratchFolder() {
        for (const std::wstring& file : files_) DeleteFileW((path_ + file).c_str());
        RemoveDirectoryW(path_.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::wstring& Path() const { return path_; }
    // Copies `name` from `from` (a folder with a final backslash; the test programs' folder
    // unless given).
    bool CopyIn(const std::wstring& name, const std::wstring& from = BinaryFolder()) {
        files_.push_back(name);
        return CopyFileW((from + name).c_str(), (path_ + name).c_str(), FALSE) != 0;
    }
    // The compiler's run-time DLLs, which every module of the build imports.
    bool CopyInRuntime(const std::wstring& from = BinaryFolder()) {
        // The unwinder's DLL is named after the architecture's exception model.
        const std::wstring unwinder = sizeof(void*) == 8 ? L"libgcc_s_seh-1.dll" : L"libgcc_s_dw2-1.dll";
        for (const std::wstring& dll : {unwinder, std::wstring(L"libstdc++-6.dll"),
                                        std::wstring(L"libwinpthread-1.dll"), std::wstring(L"libssp-0.dll")}) {
            if (!CopyIn(dll, from)) return false;
        }
        return true;
    }

private:
    std::wstring path_;
    std::vector<std::wstring> files_;
};

// What plant_probe.exe's exit code says, for a failing expectation.
std::string Describe(DWORD code) {
    std::string text = "exit code " + std::to_string(code);
    if ((code & PlantedRan) != 0) text += ": a copy planted in the current folder ran";
    return text;
}

std::wstring PlantedFolder() { return BinaryFolder() + L"..\\planted"; }

// The exit code of load_probe.exe on `dll`.
DWORD ProbeLoad(const std::wstring& dll, const std::wstring& folder) {
    return qv::test::RunChild(L"\"" + BinaryFolder() + L"load_probe.exe\" \"" + dll + L"\"", folder.c_str());
}

// The exit code of plant_probe.exe on `dll` in `mode`, run in the folder of the planted copies.
DWORD ProbePlanted(const std::wstring& dll, const wchar_t* mode) {
    return qv::test::RunChild(L"\"" + BinaryFolder() + L"plant_probe.exe\" \"" + dll + L"\" " + mode,
                              PlantedFolder().c_str());
}

TEST(LibraryDependenciesTest, LoadsWithOrWithoutTheLocalEngineLibraries) {
    const wchar_t* const cases[][2] = {
        {nullptr, nullptr},
        {L"tqylce.dll", nullptr},
        {L"tqylicv_runtime.dll", nullptr},
        {L"tqylce.dll", L"tqylicv_runtime.dll"},
    };
    for (const auto& engines : cases) {
        ScratchFolder folder(TempFolder(L"load"));
        ASSERT_TRUE(folder.CopyIn(L"quorvel.dll"));
        ASSERT_TRUE(folder.CopyInRuntime());
        for (const wchar_t* engine : engines) {
            if (engine != nullptr) {
                ASSERT_TRUE(folder.CopyIn(engine));
            }
        }
        EXPECT_EQ(ProbeLoad(folder.Path() + L"quorvel.dll", folder.Path()), 0u)
            << "engine libraries beside it: " << (engines[0] != nullptr) + (engines[1] != nullptr);
    }
}

TEST(LibraryDependenciesTest, EngineLibrariesComeOnlyFromTheLibrarysFolder) {
    qv::test::RegistrySandbox registry;
    qv::test::SetSharedDir(registry, SimClient::SharedFolder(L"shared-empty"));
    struct Case {
        bool beside;  // the stand-in engine libraries lie beside quorvel.dll
        DWORD expected;
    };
    for (const Case c : {Case{false, 0}, Case{true, EngineBeside}}) {
        ScratchFolder folder(TempFolder(L"engine"));
        ASSERT_TRUE(folder.CopyIn(L"quorvel.dll"));
        ASSERT_TRUE(folder.CopyInRuntime());
        if (c.beside) {
            ASSERT_TRUE(folder.CopyIn(L"tqylce.dll"));
            ASSERT_TRUE(folder.CopyIn(L"tqylicv_runtime.dll"));
        }
        const DWORD code = ProbePlanted(folder.Path() + L"quorvel.dll", L"engine");
        EXPECT_EQ(code, c.expected) << Describe(code) << ", " << (c.beside ? "with" : "without")
                                    << " the engine libraries beside quorvel.dll";
    }
}

// An engine library that is not there: the trace of the process says so in the system's words,
// and that the engine counts as not running.
TEST(LibraryDependenciesTest, AMissingEngineLibraryIsSaidInTheSystemsWords) {
    qv::test::RegistrySandbox registry;
    qv::test::SetSharedDir(registry, SimClient::SharedFolder(L"shared-empty"));
    const qv::test::TempDirectory traces;
    const std::string path = traces.File("trace.log");
    const qv::test::ScopedVariable destination(L"QUORVEL_TRACE", std::wstring(path.begin(), path.end()).c_str());
    const qv::test::ScopedVariable level(L"QUORVEL_TRACE_LEVEL", L"2");
    ScratchFolder folder(TempFolder(L"engine-said"));
    ASSERT_TRUE(folder.CopyIn(L"quorvel.dll"));
    ASSERT_TRUE(folder.CopyInRuntime());
    EXPECT_EQ(ProbePlanted(folder.Path() + L"quorvel.dll", L"engine"), 0u);

    const std::string said = " is not beside this library nor in the system folder (error 126: " +
                             qv::test::SystemText(ERROR_MOD_NOT_FOUND) + "): the engine counts as not running";
    std::vector<std::string> lines;
    for (const qv::test::TraceLine& line : qv::test::ReadTrace(path).lines) {
        if (line.text.rfind("  engine library ", 0) == 0) lines.push_back(line.text);
    }
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        const bool named =
            line == "  engine library tqylce.dll" + said || line == "  engine library tqylicv_runtime.dll" + said;
        EXPECT_TRUE(named) << line;
    }
}

TEST(LibraryDependenciesTest, FrameworkImportsComeOnlyFromItsOwnFolder) {
    qv::test::RegistrySandbox registry;
    // Beside it: the framework variant and its companion as the build places them.
    qv::test::SetSharedDir(registry, SimClient::SharedFolder(L"shared-companion"));
    DWORD code = ProbePlanted(BinaryFolder() + L"quorvel.dll", L"framework");
    EXPECT_EQ(code, CompanionBeside) << Describe(code);

    // Not beside it: the variant without its companion, which then does not load.
    const std::wstring built = SimClient::SharedFolder(L"shared-companion") + L"\\DeploymentFramework\\";
    ScratchFolder shared(TempFolder(L"shared"));
    ScratchFolder framework(shared.Path() + L"DeploymentFramework\\");
    ASSERT_TRUE(framework.CopyIn(L"tqdp_host_end.dll", built));
    ASSERT_TRUE(framework.CopyInRuntime(built));
    qv::test::SetSharedDir(registry, shared.Path());
    code = ProbePlanted(BinaryFolder() + L"quorvel.dll", L"framework");
    EXPECT_EQ(code, 0u) << Describe(code);
}

}  // namespace
