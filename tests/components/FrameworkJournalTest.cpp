// The journal: each record's data as the call saw it, kept in memory and in a store alike; the
// bound; a torn last record in the store's file; a journal written by another process; and the
// module's lock, which loading and unloading the module must not leak.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SimTestSupport.h"

namespace simtest {
namespace {

std::wstring TempFolder(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
}

std::string DataAt(const SimClient& sim, std::int32_t index) {
    std::string data(sim.JournalData(index, nullptr, 0), '\0');
    if (!data.empty()) sim.JournalData(index, &data[0], static_cast<std::uint32_t>(data.size()));
    return data;
}

SimJournalEntry EntryAt(const SimClient& sim, std::int32_t index) {
    SimJournalEntry entry{};
    EXPECT_EQ(sim.JournalEntryAt(index, &entry), 0) << index;
    return entry;
}

// The data of every entry of `call`, in order.
std::vector<std::string> DataOf(const SimClient& sim, const char* call) {
    std::vector<std::string> data;
    for (std::int32_t i = 0; i < sim.JournalCount(); ++i) {
        if (std::string(EntryAt(sim, i).call) == call) data.push_back(DataAt(sim, i));
    }
    return data;
}

void SetData(IylAssembly* a, const std::string& data) {
    ASSERT_EQ(a->SetData(data.data(), static_cast<std::uint32_t>(data.size())), S_OK);
}

// A text of `lines` numbered lines.
std::string Lines(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "\t<Variable Name=\"Mod1/AI" + std::to_string(i) + "\"/>\n";
    return text;
}

// The journal in memory, or in a store folder when Stored().
class JournalFixture : public SimTest {
protected:
    virtual bool Stored() const = 0;

    void SetUp() override {
        if (Stored()) {
            folder_ = TempFolder(L"qv-sim-journal-");
            CreateDirectoryW(folder_.c_str(), nullptr);
            SetEnvironmentVariableW(L"QUORVEL_SIM_STORE", folder_.c_str());
        }
        SimTest::SetUp();
    }
    void TearDown() override {
        SimTest::TearDown();  // removes the store's files
        if (Stored()) {
            SetEnvironmentVariableW(L"QUORVEL_SIM_STORE", nullptr);
            EXPECT_TRUE(RemoveDirectoryW(folder_.c_str())) << "the store folder kept files";
        }
    }

    std::wstring folder_;
};

class JournalTest : public JournalFixture, public ::testing::WithParamInterface<bool> {
protected:
    bool Stored() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(MemoryAndStore, JournalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Store" : "Memory"; });

TEST_P(JournalTest, EachRecordHoldsTheDataAsTheCallSawIt) {
    const std::string long_text = Lines(400);
    const std::vector<std::string> steps = {
        "",
        "<CEConfig>\n</CEConfig>\n",
        "<CEConfig>\n" + Lines(1) + "</CEConfig>\n",                  // inserted in the middle
        "<CEConfig>\n" + Lines(3) + "</CEConfig>\n",                  // grown in the middle
        "<CEConfig>\n" + Lines(3) + "</CEConfig>\n",                  // the same again
        "<CEConfig>\n" + Lines(3) + "</CEConfig>\n<!-- end -->\n",    // appended
        "<!-- start -->\n<CEConfig>\n" + Lines(3) + "</CEConfig>\n",  // prepended, end cut
        "<CEConfig>\n" + Lines(2) + "</CEConfig>\n",                  // shrunk
        "completely other bytes",
        long_text,
        "X" + long_text.substr(1),                                        // first byte changed
        long_text.substr(0, long_text.size() - 1) + "Y",                  // last byte changed
        long_text.substr(0, 3000) + "inserted" + long_text.substr(3000),  // a line in the middle
        "",
    };
    ComPtr<IylAssembly> a = MakeAssembly(u"A", PassthroughType, "");
    ComPtr<IylAssembly> b = MakeAssembly(u"B", PassthroughType, "");
    std::vector<std::string> other;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SetData(a.Get(), steps[i]);
        ASSERT_EQ(a->SetChecksumText(U(u"1")), S_OK);  // a record of the same data
        other.push_back(steps[steps.size() - 1 - i] + std::to_string(i));
        SetData(b.Get(), other.back());  // another assembly's records in between
    }
    std::vector<std::string> setData = DataOf(sim, "IylAssembly.SetData");
    ASSERT_EQ(setData.size(), 2 + 2 * steps.size());  // MakeAssembly's own SetData first
    std::vector<std::string> ofA, ofB;
    for (std::size_t i = 2; i < setData.size(); ++i) {
        (i % 2 == 0 ? ofA : ofB).push_back(setData[i]);
    }
    EXPECT_EQ(ofA, steps);
    EXPECT_EQ(ofB, other);
    const std::vector<std::string> checksums = DataOf(sim, "IylAssembly.SetChecksumText");
    EXPECT_EQ(std::vector<std::string>(checksums.begin() + 2, checksums.end()), steps);
}

TEST_P(JournalTest, TakingRecordsLeavesTheDataOfTheRestWhole) {
    const std::string text = Lines(300);
    ComPtr<IylAssembly> a = MakeAssembly(u"A", PassthroughType, text);  // 5 records, the 4th SetData
    BSTR name = nullptr;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(a->GetName(&name), S_OK);
        SysFreeString(name);
    }
    std::vector<SimJournalEntry> taken(4);
    ASSERT_EQ(sim.JournalTake(taken.data(), 4), 4);
    EXPECT_STREQ(taken[0].call, "CreateAssemblyPackage");
    EXPECT_STREQ(taken[3].call, "IylAssembly.SetData");
    ASSERT_EQ(sim.JournalCount(), 3);
    EXPECT_STREQ(EntryAt(sim, 0).call, "IylAssembly.SetChecksumText");
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(DataAt(sim, i), text) << i;

    SetData(a.Get(), text + "x");
    EXPECT_EQ(DataAt(sim, 3), text + "x");
    ASSERT_EQ(sim.JournalTake(taken.data(), 4), 4);
    EXPECT_EQ(sim.JournalCount(), 0);
    SetData(a.Get(), "y" + text + "x");  // the record it would change is gone
    ASSERT_EQ(sim.JournalCount(), 1);
    EXPECT_EQ(DataAt(sim, 0), "y" + text + "x");
}

TEST_P(JournalTest, TheBoundOnBytesDropsTheOldestRecordsWhole) {
    constexpr std::uint32_t Size = 1u << 20;
    constexpr std::uint32_t Kept = SimJournalMaxBytes / (sizeof(SimJournalEntry) + Size);
    constexpr std::uint32_t Calls = Kept + 7;
    ComPtr<IylAssembly> a;
    ASSERT_EQ(sim.CreateAssemblyPackage(a.Put()), 0);
    for (std::uint32_t i = 0; i < Calls; ++i) {
        SetData(a.Get(), std::string(Size, static_cast<char>('A' + i % 50)));
    }
    ASSERT_EQ(sim.JournalCount(), static_cast<std::int32_t>(Kept));
    const std::string first = DataAt(sim, 0);
    EXPECT_EQ(first, std::string(Size, static_cast<char>('A' + (Calls - Kept) % 50)));
    EXPECT_EQ(EntryAt(sim, 0).dataSize, Size);
    EXPECT_EQ(DataAt(sim, Kept - 1), std::string(Size, static_cast<char>('A' + (Calls - 1) % 50)));
}

// The count bound, also across the rewrite that drops records past it (in memory only: the
// store's file takes the same path, at a few seconds per hundred thousand calls).
TEST_F(SimTest, TheBoundOnRecordsKeepsTheNewest) {
    constexpr std::uint32_t Calls = 2 * SimJournalMaxRecords + 50;
    ComPtr<IylAssembly> a;
    ASSERT_EQ(sim.CreateAssemblyPackage(a.Put()), 0);
    for (std::uint32_t i = 0; i < Calls; ++i) {
        const std::u16string name = Decimal(i);
        ASSERT_EQ(a->SetName(U(name.c_str())), S_OK);
    }
    ASSERT_EQ(sim.JournalCount(), static_cast<std::int32_t>(SimJournalMaxRecords));
    EXPECT_EQ(Text(EntryAt(sim, 0).assemblyName), Decimal(Calls - SimJournalMaxRecords));
    EXPECT_EQ(Text(EntryAt(sim, SimJournalMaxRecords - 1).assemblyName), Decimal(Calls - 1));
}

// ---- The store's file -------------------------------------------------------------------

std::uint64_t FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

void CutFile(const std::wstring& path, std::uint64_t size) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(size);
    EXPECT_TRUE(SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
}

class StoreJournalTest : public JournalFixture {
protected:
    bool Stored() const override { return true; }
    std::wstring JournalFile() const { return folder_ + L"\\journal.bin"; }
};

TEST_F(StoreJournalTest, ATornLastRecordIsIgnoredAndTheNextCallFollowsTheWholeOnes) {
    const std::string text = Lines(50);
    // How much of the last record a process wrote before it ended: a byte, half, all but its
    // last byte.
    for (const int part : {1, 2, 3}) {
        SCOPED_TRACE(part);
        sim.Reset();
        ComPtr<IylAssembly> a = MakeAssembly(u"A", PassthroughType, text);  // 5 records
        const SimJournalEntry last = EntryAt(sim, 4);
        const std::uint64_t whole = FileSize(JournalFile());
        SetData(a.Get(), text + "torn");
        const std::uint64_t record = FileSize(JournalFile()) - whole;
        CutFile(JournalFile(), whole + (part == 1 ? 1 : part == 2 ? record / 2 : record - 1));

        ASSERT_EQ(sim.JournalCount(), 5);
        const SimJournalEntry kept = EntryAt(sim, 4);
        EXPECT_EQ(std::memcmp(&kept, &last, sizeof last), 0);
        EXPECT_EQ(DataAt(sim, 3), text);
        SetData(a.Get(), text + "next");
        ASSERT_EQ(sim.JournalCount(), 6);
        EXPECT_STREQ(EntryAt(sim, 5).call, "IylAssembly.SetData");
        EXPECT_EQ(DataAt(sim, 5), text + "next");
    }
}

// A pending document grows by a line at each edit: the file grows by about the line each time,
// not by the document (which made a long transaction's journal grow with the square of its
// edits).
TEST_F(StoreJournalTest, EditsOfADocumentAddOnlyWhatChangedToTheFile) {
    ComPtr<IylAssembly> a;
    ASSERT_EQ(sim.CreateAssemblyPackage(a.Put()), 0);
    std::uint64_t data = 0;
    for (int i = 0; i < 400; ++i) {
        const std::string text = "<CEConfig>\n" + Lines(i) + "</CEConfig>\n";
        SetData(a.Get(), text);
        data += text.size();
    }
    EXPECT_LT(FileSize(JournalFile()), data / 4);
    EXPECT_EQ(DataAt(sim, 400), "<CEConfig>\n" + Lines(399) + "</CEConfig>\n");
}

const wchar_t* const ChildLines = L"QV_SIM_CHILD_LINES";

TEST_F(StoreJournalTest, AnotherProcessReadsWhatOneWrote) {
    constexpr int Lines_ = 120;
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=SimJournalChild.GrowData";
    SetEnvironmentVariableW(ChildLines, std::to_wstring(Lines_).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started =
        CreateProcessW(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    const DWORD error = GetLastError();
    SetEnvironmentVariableW(ChildLines, nullptr);
    ASSERT_TRUE(started) << "CreateProcessW failed: error " << error;
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    ASSERT_EQ(code, 0u);

    std::vector<std::string> expected;
    for (int i = 0; i < Lines_; ++i) expected.push_back("<CEConfig>\n" + Lines(i) + "</CEConfig>\n");
    EXPECT_EQ(DataOf(sim, "IylAssembly.SetData"), expected);
    // This process goes on with a journal of the other's making.
    ComPtr<IylAssembly> a = MakeAssembly(u"A", PassthroughType, expected.back() + "more");
    EXPECT_EQ(DataAt(sim, sim.JournalCount() - 1), expected.back() + "more");
}

// Run only as the child of the test above (it sets the variable); the store folder is inherited.
TEST(SimJournalChild, GrowData) {
    wchar_t value[16] = {};
    if (GetEnvironmentVariableW(ChildLines, value, 16) == 0) {
        GTEST_SKIP() << "runs as a child process of the journal store test";
    }
    const SimClient& sim = SimClient::Main();
    ComPtr<IylAssembly> a;
    ASSERT_EQ(sim.CreateAssemblyPackage(a.Put()), 0);
    for (int i = 0; i < std::stoi(value); ++i) SetData(a.Get(), "<CEConfig>\n" + Lines(i) + "</CEConfig>\n");
}

// ---- The module's lock ------------------------------------------------------------------

// The handles this process holds, from the system's handle list (Wine's GetProcessHandleCount
// answers 0).
DWORD OwnHandleCount() {
    using QueryFn = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    constexpr ULONG SystemHandleInformation = 16;
    constexpr LONG LengthMismatch = static_cast<LONG>(0xC0000004);
    struct Entry {
        ULONG process;
        BYTE type;
        BYTE flags;
        USHORT value;
        void* object;
        ULONG access;
    };
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    std::vector<std::uint8_t> buffer(1 << 16);
    ULONG needed = 0;
    LONG status = query(SystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    while (status == LengthMismatch) {
        buffer.resize(buffer.size() * 2 > needed ? buffer.size() * 2 : needed);
        status = query(SystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    }
    if (status != 0) return 0;
    ULONG count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    // The entries follow the count at their own alignment (4 bytes on i686, 8 on x64).
    const std::size_t first = (sizeof(ULONG) + alignof(Entry) - 1) / alignof(Entry) * alignof(Entry);
    DWORD own = 0;
    for (ULONG i = 0; i < count; ++i) {
        Entry entry;
        std::memcpy(&entry, buffer.data() + first + i * sizeof entry, sizeof entry);
        own += entry.process == GetCurrentProcessId() ? 1 : 0;
    }
    return own;
}

// The stand-in's lock, contended by two threads, must go with the module: loading and unloading
// it many times leaves the process's handle count where it was. A copy of the module under a
// name of its own, so that this test's loads are the only ones.
TEST(SimModule, UnloadingAfterItsLockWasContendedLeavesNoHandle) {
    const std::wstring folder = TempFolder(L"qv-sim-module-");
    const std::wstring copy = folder + L"\\qv_sim_cycle.dll";
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(SimClient::ModulePath(L"shared").c_str(), copy.c_str(), FALSE));
    constexpr int Cycles = 40;
    DWORD before = 0;
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        {
            const SimClient module(copy);
            ASSERT_NE(module.Module(), nullptr);
            auto hammer = [&module] {
                for (int i = 0; i < 20000; ++i) module.SetUnreachable(U(u"PLC"), i & 1);
            };
            std::thread first(hammer);
            std::thread second(hammer);
            first.join();
            second.join();
            FreeLibrary(module.Module());
        }
        ASSERT_EQ(GetModuleHandleW(copy.c_str()), nullptr) << "the module stayed loaded";
        if (cycle == 1) before = OwnHandleCount();
    }
    ASSERT_GT(before, 0u) << "the process's handles could not be counted";
    const DWORD after = OwnHandleCount();
    EXPECT_LE(after, before + 3) << "handles left by " << Cycles - 2 << " loads and unloads";
    EXPECT_TRUE(DeleteFileW(copy.c_str()));
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace simtest
