// Loading the framework module: once per process (also when threads load at once), retried
// after a failure, the entry points looked up in their order with the wide sender preferred.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <shlobj.h>

#include "SimJournal.h"
#include "TempDirectory.h"
#include "TextHelpers.h"
#include "TraceFile.h"
#include "foundation/ModuleCalls.h"
#include "osdep/Trace.h"
#include "transport/Framework.h"

namespace {

using namespace tq::quorvel;
using namespace qv::test;

// Loads and lookups made through the module table, and the system's error of the last load.
std::vector<std::wstring> loads;
std::vector<std::string> lookups;
DWORD lastLoadError = 0;

HMODULE WINAPI RecordingLoad(const wchar_t* path, HANDLE reserved, DWORD flags) {
    loads.push_back(path);
    const HMODULE module = LoadLibraryExW(path, reserved, flags);
    lastLoadError = GetLastError();
    return module;
}
FARPROC WINAPI RecordingLookup(HMODULE module, const char* name) {
    lookups.push_back(name);
    return GetProcAddress(module, name);
}

class FrameworkLoaderTest : public ::testing::Test {
protected:
    FrameworkLoaderTest() : recording(Calls()) {
        loads.clear();
        lookups.clear();
    }
    static tq::pql::ModuleCalls Calls() {
        tq::pql::ModuleCalls calls;
        calls.loadLibraryEx = &RecordingLoad;
        calls.getProcAddress = &RecordingLookup;
        return calls;
    }
    void Share(const wchar_t* folder) { SetSharedDir(registry, SimClient::SharedFolder(folder)); }

    tq::pql::ScopedModuleCalls recording;
    RegistrySandbox registry;
};

TEST_F(FrameworkLoaderTest, ModuleIsLoadedOnceFromTheDeploymentFrameworkFolder) {
    Share(L"shared");
    transport::FrameworkLoader loader;
    EXPECT_FALSE(loader.IsLoaded());
    ASSERT_EQ(loader.Load(), 0);
    ASSERT_EQ(loader.Load(), 0);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0], SimClient::SharedFolder(L"shared") + L"\\DeploymentFramework\\tqdp_host_end.dll");
    EXPECT_EQ(lookups, (std::vector<std::string>{"CreateAssemblyPackage", "CreateAssemblyHostEndPoint",
                                                 "CreateAssemblyPackageSender2"}));
    EXPECT_TRUE(loader.IsLoaded());
}

// The machine type in a module file's header (IMAGE_FILE_MACHINE_*), 0 when it cannot be read.
WORD MachineOfFile(const std::wstring& path) {
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return 0;
    unsigned char header[4096] = {};
    const std::size_t size = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    LONG offset = 0;
    std::memcpy(&offset, header + 0x3C, sizeof offset);
    if (size < 0x40 || offset < 0 || static_cast<std::size_t>(offset) + 6 > size) return 0;
    WORD machine = 0;
    std::memcpy(&machine, header + offset + 4, sizeof machine);
    return machine;
}

// The installer's shared folder may hold the framework of the other architecture (the folder
// is the same for both, read in the same registry view): the system refuses to load it, and
// the loader answers as for any module it cannot load. The other build's stand-in folder is
// named by the build (QV_OTHER_ARCH_SHARED_DIR); without it there is nothing to test.
TEST_F(FrameworkLoaderTest, AFrameworkOfTheOtherArchitectureIsNotLoaded) {
#if defined(QV_OTHER_ARCH_SHARED_DIR)
    const std::wstring folder = QV_OTHER_ARCH_SHARED_DIR;
#else
    const std::wstring folder;
#endif
    const std::wstring module = folder + L"\\DeploymentFramework\\tqdp_host_end.dll";
    const WORD own = sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
    const WORD other = sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_I386 : IMAGE_FILE_MACHINE_AMD64;
    if (folder.empty() || GetFileAttributesW(module.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "the other architecture's build is not at hand";
    }
    ASSERT_EQ(MachineOfFile(module), other);
    ASSERT_EQ(MachineOfFile(SimClient::SharedFolder(L"shared") + L"\\DeploymentFramework\\tqdp_host_end.dll"), own);

    SetSharedDir(registry, folder);
    transport::FrameworkLoader loader;
    EXPECT_EQ(loader.Load(), StatusFrameworkNotLoaded);
    ASSERT_EQ(loads, std::vector<std::wstring>{module});
    EXPECT_EQ(lastLoadError, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    EXPECT_TRUE(lookups.empty());
    EXPECT_FALSE(loader.IsLoaded());
    // The folder of the own architecture's stand-in then loads as usual.
    Share(L"shared");
    EXPECT_EQ(loader.Load(), StatusOk);
}

TEST_F(FrameworkLoaderTest, VariantsGiveTheirStatusAndTheNextLoadTriesAgain) {
    struct Row {
        const wchar_t* folder;
        Status expected;
        std::vector<std::string> lookups;
    };
    const Row rows[] = {
        {L"shared-empty", StatusFrameworkNotLoaded, {}},
        {L"shared-noendpoint", StatusFrameworkIncomplete, {"CreateAssemblyPackage", "CreateAssemblyHostEndPoint"}},
        {L"shared-ansi",
         StatusOk,
         {"CreateAssemblyPackage", "CreateAssemblyHostEndPoint", "CreateAssemblyPackageSender2",
          "CreateAssemblyPackageSender"}},
    };
    transport::FrameworkLoader loader;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.folder, row.folder + std::wcslen(row.folder)));
        loads.clear();
        lookups.clear();
        Share(row.folder);
        EXPECT_EQ(loader.Load(), row.expected);
        EXPECT_EQ(loads.size(), 1u) << "every load that failed is tried again";
        EXPECT_EQ(lookups, row.lookups);
        EXPECT_EQ(loader.IsLoaded(), row.expected == StatusOk);
    }
}

// Threads that load at once: while the module cannot be loaded, each call tries for itself
// and gets the failure; once it can, one call loads it and all the others use that load.
TEST_F(FrameworkLoaderTest, ThreadsLoadingAtOnceShareOneLoad) {
    constexpr std::uint32_t ThreadCount = 8;
    transport::FrameworkLoader loader;
    const auto loadAtOnce = [&] {
        std::vector<Status> results(ThreadCount, StatusUnexpected);
        std::atomic<std::uint32_t> waiting{ThreadCount};
        std::vector<std::thread> threads;
        for (std::uint32_t t = 0; t < ThreadCount; ++t) {
            threads.emplace_back([&, t] {
                for (--waiting; waiting != 0;) {
                    std::this_thread::yield();
                }
                results[t] = loader.Load();
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        return results;
    };
    Share(L"shared-empty");
    EXPECT_EQ(loadAtOnce(), std::vector<Status>(ThreadCount, StatusFrameworkNotLoaded));
    EXPECT_EQ(loads.size(), ThreadCount);
    EXPECT_FALSE(loader.IsLoaded());

    loads.clear();
    lookups.clear();
    Share(L"shared");
    EXPECT_EQ(loadAtOnce(), std::vector<Status>(ThreadCount, StatusOk));
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_EQ(lookups.size(), 3u);
    EXPECT_TRUE(loader.IsLoaded());
}

// An empty or relative shared directory would name a module wherever the search order finds
// one: nothing is loaded, and a full path afterwards loads as usual. A ".." component refuses
// the registry value itself, so the next source of the directory (here the program-files
// folder, as no TQDIR is set) is the one tried.
TEST_F(FrameworkLoaderTest, OnlyAFullPathIsLoaded) {
    {
        transport::FrameworkLoader loader;
        for (const wchar_t* folder : {L"", L"shared", L"\\shared"}) {
            SetSharedDir(registry, folder);
            EXPECT_EQ(loader.Load(), StatusFrameworkNotLoaded);
        }
        EXPECT_TRUE(loads.empty());
        Share(L"shared");
        EXPECT_EQ(loader.Load(), StatusOk);
    }
    loads.clear();
    char programFiles[MAX_PATH] = {};
    ASSERT_GE(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles), 0);
    transport::FrameworkLoader loader;
    SetSharedDir(registry, L"..\\shared");
    static_cast<void>(loader.Load());
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0], std::wstring(programFiles, programFiles + std::strlen(programFiles)) +
                            L"\\Corvane\\Shared\\DeploymentFramework\\tqdp_host_end.dll");
}

std::wstring WideOf(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The line that names the framework module says where the shared directory came from, and a
// load that fails says what the system says; for a module whose file is there (its import
// missing: the stand-in that needs its companion, copied without it) also that.
TEST_F(FrameworkLoaderTest, TheTraceSaysWhyTheModuleDidNotLoadAndWhereItsFolderCameFrom) {
    namespace trace = tq::pql::osdep::trace;
    const TempDirectory folder;
    const std::string alone = folder.File("alone");
    ASSERT_TRUE(CreateDirectoryA(alone.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((alone + "\\DeploymentFramework").c_str(), nullptr));
    ASSERT_TRUE(
        CopyFileW((SimClient::SharedFolder(L"shared-companion") + L"\\DeploymentFramework\\tqdp_host_end.dll").c_str(),
                  WideOf(alone + "\\DeploymentFramework\\tqdp_host_end.dll").c_str(), TRUE));
    const std::string fromValue =
        " (shared directory from TQSHAREDDIR of HKLM\\Software\\Corvane\\Common\\Installer "
        "(32-bit view))";
    const std::string missing = "could not be loaded (error 126: " + SystemText(ERROR_MOD_NOT_FOUND) + ")";
    const std::string cause =
        ": the file is there, so a module it imports (or one of theirs) is neither beside it "
        "nor in the system folder";
    struct Row {
        const char* name;
        std::function<void()> share;
        std::string said;  // the start of the line from "the framework module " on, after the path
        bool fileThere;
    };
    const Row rows[] = {
        {"no module", [&] { Share(L"shared-empty"); }, fromValue + " " + missing, false},
        {"its import missing", [&] { SetSharedDir(registry, WideOf(alone)); }, fromValue + " " + missing + cause, true},
        {"the fallback", [&] { SetSharedDir(registry, L"..\\shared"); },
         " (shared directory from the program-files folder joined with Corvane\\Shared, no usable TQSHAREDDIR or "
         "TQDIR) could not be loaded (error ",
         false},
        {"TQDIR",
         [&] {
             registry.SetDword(KEY_WOW64_32KEY, L"Common\\Installer", L"TQSHAREDDIR", 1);
             registry.SetString(KEY_WOW64_32KEY, L"Common\\Installer", L"TQDIR", WideOf(folder.Path() + "\\none"));
         },
         " (shared directory from TQDIR of HKLM\\Software\\Corvane\\Common\\Installer (32-bit view), joined with "
         "Shared) could not be loaded (error ",
         false},
        {"loaded", [&] { Share(L"shared"); }, fromValue + " loaded, senders from CreateAssemblyPackageSender2", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder.File(std::string(row.name) + ".log");
        ASSERT_TRUE(trace::Start(WideOf(path).c_str(), 2));
        row.share();
        transport::FrameworkLoader loader;
        static_cast<void>(loader.Load());
        trace::Stop();
        std::string said;
        for (const TraceLine& line : ReadTrace(path).lines) {
            const std::size_t at = line.text.find("framework module \"");
            if (at != std::string::npos) said = line.text.substr(line.text.find('"', at + 18) + 1);
        }
        EXPECT_EQ(said.compare(0, row.said.size(), row.said), 0) << said;
        EXPECT_EQ(said.find("the file is there") != std::string::npos, row.fileThere && !loader.IsLoaded()) << said;
    }
}

TEST_F(FrameworkLoaderTest, EntryPointsAnswerNotLoadedBeforeTheFrameworkIs) {
    transport::FrameworkLoader loader;
    tq::pql::ComPtr<IylAssembly> assembly;
    tq::pql::ComPtr<AssemblyHostEndPoint> endPoint;
    tq::pql::ComPtr<AssemblyPackageSender> sender;
    const std::u16string target = u"plc";
    EXPECT_EQ(loader.CreateAssemblyPackage(assembly), StatusFrameworkNotLoaded);
    EXPECT_EQ(loader.CreateHostEndPoint(W(target), endPoint), StatusFrameworkNotLoaded);
    EXPECT_EQ(loader.CreateSender(W(target), sender), StatusFrameworkNotLoaded);
    EXPECT_TRUE(loads.empty());
}

TEST_F(FrameworkLoaderTest, EndPointsAreIndustrialAndSendersWideUnlessOnlyTheAnsiOneExists) {
    struct Row {
        const wchar_t* folder;
        const char* senderCall;
    };
    const Row rows[] = {{L"shared", "CreateAssemblyPackageSender2"}, {L"shared-ansi", "CreateAssemblyPackageSender"}};
    const std::u16string target = u"plc-\u00E9";
    for (const Row& row : rows) {
        Share(row.folder);
        SimClient sim(SimClient::ModulePath(row.folder));
        sim.Reset();
        {
            transport::FrameworkLoader loader;
            ASSERT_EQ(loader.Load(), 0);
            tq::pql::ComPtr<AssemblyHostEndPoint> endPoint;
            tq::pql::ComPtr<AssemblyPackageSender> sender;
            EXPECT_EQ(loader.CreateHostEndPoint(W(target), endPoint), 0);
            EXPECT_EQ(loader.CreateSender(W(target), sender), 0);
        }
        const std::vector<Call> calls = Journal(sim);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].Name(), "CreateAssemblyHostEndPoint");
        EXPECT_EQ(calls[0].Target(), target);
        EXPECT_EQ(calls[0].entry.result, 0) << "a kind other than Industrial is refused";
        EXPECT_EQ(calls[1].Name(), row.senderCall);
        EXPECT_EQ(calls[1].Target(), target);
        EXPECT_EQ(sim.ReferenceCount(), 0);
    }
}

// The ANSI sender must not receive a look-alike of the target (a fullwidth digit as "4"): such a
// target gets no sender and nothing reaches the framework.
TEST_F(FrameworkLoaderTest, TheAnsiSenderGetsNoLookAlikeTarget) {
    Share(L"shared-ansi");
    SimClient sim(SimClient::ModulePath(L"shared-ansi"));
    sim.Reset();
    {
        transport::FrameworkLoader loader;
        ASSERT_EQ(loader.Load(), 0);
        tq::pql::ComPtr<AssemblyPackageSender> sender;
        EXPECT_LT(loader.CreateSender(W(std::u16string(u"plc\uFF14")), sender), 0);
        EXPECT_FALSE(sender);
    }
    EXPECT_TRUE(Journal(sim).empty());
    EXPECT_EQ(sim.ReferenceCount(), 0);
}

}  // namespace
