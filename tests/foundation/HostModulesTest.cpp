// The host binding with real host modules: the copies of the host stand-in (vlhost.dll,
// vlhost1.dll to vlhost8.dll, rori.dll, ylffrt.dll), each with its own image version and
// counters, called through the thunks.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostStandIn.h"
#include "TempDirectory.h"
#include "ThunkCaller.h"
#include "foundation/HostFunctions.h"
#include "foundation/ModuleCalls.h"

namespace {

using namespace tq::pql::host;

// One copy of the host stand-in, loaded for the length of a test.
class HostCopy {
public:
    explicit HostCopy(const wchar_t* name) : module_(LoadLibraryW(name)) { Started(); }
    // A copy at a full path.
    explicit HostCopy(const std::string& path) : module_(LoadLibraryA(path.c_str())) { Started(); }
    ~HostCopy() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    HostCopy(const HostCopy&) = delete;
    HostCopy& operator=(const HostCopy&) = delete;

    HMODULE Module() const { return module_; }
    host_standin::Counters Counters() const {
        host_standin::Counters counters{};
        Control<host_standin::GetCountersFunction>(host_standin::GetCountersName)(&counters);
        return counters;
    }
    // The calls this copy received from the calling thread.
    host_standin::ThreadCounters ThreadCounters() const {
        host_standin::ThreadCounters counters{};
        Control<host_standin::GetThreadCountersFunction>(host_standin::GetThreadCountersName)(&counters);
        return counters;
    }
    std::uint32_t VersionWord() const {
        return Control<host_standin::VersionWordFunction>(host_standin::VersionWordName)();
    }
    std::string Path() const {
        char path[MAX_PATH];
        return std::string(path, GetModuleFileNameA(module_, path, MAX_PATH));
    }

private:
    void Started() {
        EXPECT_NE(module_, nullptr) << "error " << GetLastError();
        if (module_ != nullptr) Control<host_standin::ResetFunction>(host_standin::ResetName)();
    }
    template <class Function>
    Function Control(const char* name) const {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }
    HMODULE module_;
};

// Every test starts and ends without a host named by the setters.
class HostModulesTest : public testing::Test {
protected:
    HostModulesTest() { ClearBinding(); }
    ~HostModulesTest() override { ClearBinding(); }
    static void ClearBinding() {
        SetHostModule(nullptr);
        SetHostTlsIndex(NoTlsIndex);
    }
};

std::uintptr_t VariantWord(const host_standin::HostValue& value) { return reinterpret_cast<std::uintptr_t>(&value); }

TEST_F(HostModulesTest, ImageVersionIsTheOneEachCopyWasLinkedWith) {
    for (const wchar_t* name : {L"vlhost.dll", L"vlhost1.dll", L"vlhost8.dll", L"rori.dll", L"ylffrt.dll"}) {
        HostCopy copy(name);
        ASSERT_NE(copy.Module(), nullptr);
        EXPECT_NE(copy.VersionWord(), 0u);
        EXPECT_EQ(HostImageVersion(copy.Module()), copy.VersionWord());
    }
}

TEST_F(HostModulesTest, KnownRuntimeModulesAreHostsOnlyWhileLoaded) {
    EXPECT_EQ(FindCurrentHostModule(), nullptr);
    EXPECT_EQ(GetModuleHandleA("rori.dll"), nullptr) << "the search loaded a module";
    EXPECT_EQ(GetModuleHandleA("ylffrt.dll"), nullptr) << "the search loaded a module";
    {
        HostCopy ylffrt(L"ylffrt.dll");
        EXPECT_EQ(FindCurrentHostModule(), ylffrt.Module());
        HostCopy rori(L"rori.dll");
        EXPECT_EQ(FindCurrentHostModule(), rori.Module());
        HostCopy named(L"vlhost.dll");
        SetHostModule(named.Module());
        EXPECT_EQ(FindCurrentHostModule(), named.Module());
        SetHostModule(nullptr);
    }
    EXPECT_EQ(FindCurrentHostModule(), nullptr);
}

TEST_F(HostModulesTest, ThreadWithANullTlsSlotFallsBackToTheProcessWideModule) {
    HostCopy processWide(L"vlhost.dll");
    HostCopy perThread(L"vlhost1.dll");
    const DWORD index = TlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    SetHostTlsIndex(static_cast<std::int32_t>(index));
    SetHostModule(processWide.Module());
    TlsSetValue(index, perThread.Module());
    HMODULE other = nullptr;
    std::thread([&] { other = FindCurrentHostModule(); }).join();  // its slot holds null
    EXPECT_EQ(FindCurrentHostModule(), perThread.Module());
    EXPECT_EQ(other, processWide.Module());
    TlsFree(index);
}

TEST_F(HostModulesTest, ThunksPassArgumentsResultAndReturnAddressUnchanged) {
    HostCopy host(L"vlhost.dll");
    SetHostModule(host.Module());
    const host_standin::HostValue value{host_standin::ValueType::Int32, 0x12345678, 0, nullptr, 0};
    void* data = nullptr;
    std::int32_t size = 0;
    EXPECT_EQ(CallThroughThunk(reinterpret_cast<const void*>(&HostYlVarToPQLFlex), VariantWord(value), &data, &size),
              0);
    EXPECT_EQ(ThunkCallPreserved, 1);
    host_standin::Counters counters = host.Counters();
    EXPECT_EQ(counters.flattenCalls, 1u);
    EXPECT_EQ(counters.lastFlatten.first, VariantWord(value));
    EXPECT_EQ(counters.lastFlatten.data, &data);
    EXPECT_EQ(counters.lastFlatten.size, &size);
    EXPECT_EQ(counters.lastFlatten.argumentsAt, ThunkCallArguments);
    EXPECT_EQ(counters.lastFlatten.returnAddress, static_cast<const void*>(ThunkCallReturnSite));
    ASSERT_EQ(size, 4);
    ASSERT_NE(data, nullptr);
    std::int32_t flattened = 0;
    std::memcpy(&flattened, data, sizeof(flattened));
    EXPECT_EQ(flattened, 0x12345678);

    const auto block = reinterpret_cast<std::uintptr_t>(data);
    CallThroughThunk(reinterpret_cast<const void*>(&HostDSDisposePtr), block, nullptr, nullptr);
    EXPECT_EQ(ThunkCallPreserved, 1);
    counters = host.Counters();
    EXPECT_EQ(counters.disposeCalls, 1u);
    EXPECT_EQ(counters.lastDispose.first, block);
    EXPECT_EQ(counters.lastDispose.argumentsAt, ThunkCallArguments);
    EXPECT_EQ(counters.lastDispose.returnAddress, static_cast<const void*>(ThunkCallReturnSite));
    EXPECT_EQ(counters.liveBlocks, 0);
}

TEST_F(HostModulesTest, ThunkPassesTheHostsErrorCodeBackUnchanged) {
    HostCopy host(L"vlhost.dll");
    SetHostModule(host.Module());
    const host_standin::HostValue value{host_standin::ValueType::Unsupported, 0, 0, nullptr, 0};
    void* data = &data;
    std::int32_t size = -5;
    EXPECT_EQ(HostYlVarToPQLFlex(VariantWord(value), &data, &size), host_standin::CannotFlatten);
    EXPECT_EQ(data, &data);
    EXPECT_EQ(size, -5);
    HostDSDisposePtr(nullptr);
    EXPECT_EQ(host.Counters().nullDisposals, 1u);
}

#if defined(__x86_64__)

TEST_F(HostModulesTest, ExceptionOfTheHostFunctionReachesTheCallerThroughTheThunk) {
    HostCopy host(L"vlhost.dll");
    SetHostModule(host.Module());
    const host_standin::HostValue value{host_standin::ValueType::Throws, 4711, 0, nullptr, 0};
    void* data = nullptr;
    std::int32_t size = 0;
    std::int32_t caught = 0;
    try {
        HostYlVarToPQLFlex(VariantWord(value), &data, &size);
    } catch (const host_standin::Refused& refused) {
        caught = refused.code;
    }
    EXPECT_EQ(caught, 4711);
    EXPECT_EQ(host.Counters().flattenCalls, 1u);
    // The thunk is usable again afterwards.
    const host_standin::HostValue number{host_standin::ValueType::Int32, 5, 0, nullptr, 0};
    EXPECT_EQ(HostYlVarToPQLFlex(VariantWord(number), &data, &size), 0);
    EXPECT_EQ(size, 4);
    HostDSDisposePtr(data);
    EXPECT_EQ(host.Counters().liveBlocks, 0);
}

#endif

// Counts the look-ups of the host functions' names and passes them on to the system.
std::atomic<int> gNameLookups{0};
FARPROC WINAPI CountingGetProcAddress(HMODULE module, const char* name) {
    if (std::strcmp(name, "YlVarToPQLFlex") == 0 || std::strcmp(name, "DSDisposePtr") == 0) ++gNameLookups;
    return GetProcAddress(module, name);
}

TEST_F(HostModulesTest, SecondCallReusesTheCachedAddress) {
    // No other test binds this copy, so its first call looks the name up.
    HostCopy host(L"ylffrt.dll");
    SetHostModule(host.Module());
    tq::pql::ModuleCalls counting;
    counting.getProcAddress = &CountingGetProcAddress;
    tq::pql::ScopedModuleCalls scope(counting);
    gNameLookups = 0;
    HostDSDisposePtr(nullptr);
    EXPECT_EQ(gNameLookups, 1);
    HostDSDisposePtr(nullptr);
    HostDSDisposePtr(nullptr);
    EXPECT_EQ(gNameLookups, 1);
    EXPECT_EQ(host.Counters().nullDisposals, 3u);
}

TEST_F(HostModulesTest, ThreadsRacingForAFreeSlotForOneHostClaimOnlyOne) {
    // Threads that lose the claim of a free slot to another thread with the same host join that
    // slot instead of claiming the next one: a second slot per host would be taken from
    // another host.
    HostCopy host(L"vlhost.dll");
    const std::uint32_t version = HostImageVersion(host.Module());
    constexpr int Threads = 8;
    for (int round = 0; round < 100; ++round) {
        HostFunctionDescriptor descriptor{{}, "DSDisposePtr"};
        std::atomic<int> waiting{Threads};
        std::vector<std::thread> threads;
        std::atomic<int> wrong{0};
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {}
                if (LookUpHostSlot(descriptor, host.Module(), version) !=
                    GetProcAddress(host.Module(), "DSDisposePtr")) {
                    ++wrong;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        int held = 0;
        for (const HostSlot& slot : descriptor.slots) held += slot.version.load() != 0 ? 1 : 0;
        ASSERT_EQ(held, 1) << "round " << round;
        ASSERT_EQ(wrong, 0) << "round " << round;
    }
}

// Eight threads call both thunks through eight hosts at once, each naming its host in the TLS
// slot before each call. Returns what went wrong, or an empty text.
std::string ResolveThroughManyHostsAtOnce() {
    constexpr int Threads = 8;
    constexpr int Iterations = 300;
    std::vector<std::unique_ptr<HostCopy>> hosts;
    for (int i = 1; i <= 8; ++i) {
        hosts.push_back(std::make_unique<HostCopy>((L"vlhost" + std::to_wstring(i) + L".dll").c_str()));
        if (hosts.back()->Module() == nullptr) return "a host copy did not load";
    }
    const DWORD index = TlsAlloc();
    SetHostTlsIndex(static_cast<std::int32_t>(index));
    std::atomic<int> waiting{Threads};
    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {}
            for (int i = 0; i < Iterations; ++i) {
                TlsSetValue(index, hosts[(t + i) % hosts.size()]->Module());
                const host_standin::HostValue value{host_standin::ValueType::Int32, t * Iterations + i, 0, nullptr, 0};
                void* data = nullptr;
                std::int32_t size = 0;
                std::int32_t flattened = -1;
                if (HostYlVarToPQLFlex(VariantWord(value), &data, &size) == 0 && size == 4) {
                    std::memcpy(&flattened, data, sizeof(flattened));
                }
                if (flattened != value.int32) ++wrongAnswers;
                HostDSDisposePtr(data);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    TlsFree(index);

    std::string errors;
    if (wrongAnswers != 0) errors += std::to_string(wrongAnswers.load()) + " wrong answers\n";
    // Each host received exactly the calls directed at it.
    for (const auto& host : hosts) {
        const host_standin::Counters counters = host->Counters();
        if (counters.flattenCalls != Threads * Iterations / 8 || counters.disposeCalls != Threads * Iterations / 8 ||
            counters.liveBlocks != 0) {
            errors += "host of version " + std::to_string(host->VersionWord()) + ": " +
                      std::to_string(counters.flattenCalls) + " flattened, " + std::to_string(counters.disposeCalls) +
                      " disposed of, " + std::to_string(counters.liveBlocks) + " blocks live\n";
        }
    }
    // Every slot holds a matching module, version and address, and each host one slot.
    for (HostFunctionDescriptor* descriptor : {&HostYlVarToPQLFlexDescriptor, &HostDSDisposePtrDescriptor}) {
        for (const auto& host : hosts) {
            int held = 0;
            for (const HostSlot& slot : descriptor->slots) {
                if (slot.module.load() != host->Module()) continue;
                ++held;
                if (slot.version.load() != host->VersionWord() ||
                    slot.address.load() != GetProcAddress(host->Module(), descriptor->name)) {
                    errors += std::string(descriptor->name) + ": a slot of version " +
                              std::to_string(slot.version.load()) + " does not match its module\n";
                }
            }
            if (held != 1)
                errors += std::string(descriptor->name) + ": a host holds " + std::to_string(held) + " slots\n";
        }
    }
    return errors;
}

TEST_F(HostModulesTest, EightThreadsThroughEightHostsEachReachTheirHost) {
    // In a process of its own, so that the eight slots start free.
    EXPECT_EXIT(
        {
            const std::string errors = ResolveThroughManyHostsAtOnce();
            std::fputs(errors.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(errors.empty() ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

// Calls both thunks `iterations` times through the host that the calling thread names in its TLS
// slot, and answers whether `own` received every call of this thread and `other` none.
bool CallOwnHost(const HostCopy& own, const HostCopy& other, int iterations) {
    const host_standin::HostValue value{host_standin::ValueType::Int32, 7, 0, nullptr, 0};
    for (int i = 0; i < iterations; ++i) {
        void* data = nullptr;
        std::int32_t size = 0;
        HostYlVarToPQLFlex(VariantWord(value), &data, &size);
        HostDSDisposePtr(data);
    }
    const host_standin::ThreadCounters mine = own.ThreadCounters();
    const host_standin::ThreadCounters strayed = other.ThreadCounters();
    const auto expected = static_cast<std::uint32_t>(iterations);
    return mine.flattenCalls == expected && mine.disposeCalls == expected && strayed.flattenCalls == 0 &&
           strayed.disposeCalls == 0;
}

// What is wrong with a host's totals when each thread calling it reached it, or an empty text.
std::string TotalsErrors(const HostCopy& host, std::uint32_t calls) {
    const host_standin::Counters counters = host.Counters();
    if (counters.flattenCalls == calls && counters.disposeCalls == calls && counters.liveBlocks == 0) return "";
    return host.Path() + ": " + std::to_string(counters.flattenCalls) + " flattened, " +
           std::to_string(counters.disposeCalls) + " disposed of, " + std::to_string(counters.liveBlocks) +
           " blocks live\n";
}

// vlhost1.dll and a byte copy of it under another name, so with one image version: eight
// threads, each naming one of them in its TLS slot, call both thunks at once. The two hosts
// take the same slot over from each other all the time; a reader must never see one module
// paired with the other's address. Returns what went wrong, or an empty text.
std::string ResolveThroughTwinHostsAtOnce() {
    constexpr int Threads = 8;
    constexpr int Iterations = 100000;
    qv::test::TempDirectory folder;
    HostCopy original(L"vlhost1.dll");
    const std::string twinPath = folder.File("vlhost1twin.dll");
    if (original.Module() == nullptr || !CopyFileA(original.Path().c_str(), twinPath.c_str(), TRUE)) {
        return "the twin was not made";
    }
    HostCopy twin(twinPath);
    if (twin.Module() == nullptr || twin.Module() == original.Module()) return "the twin did not load apart";
    if (HostImageVersion(twin.Module()) != HostImageVersion(original.Module())) return "the twin has another version";
    const DWORD index = TlsAlloc();
    SetHostTlsIndex(static_cast<std::int32_t>(index));
    std::atomic<int> waiting{Threads};
    std::atomic<int> strayedThreads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            const HostCopy& own = t % 2 == 0 ? original : twin;
            const HostCopy& other = t % 2 == 0 ? twin : original;
            TlsSetValue(index, own.Module());
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {}
            if (!CallOwnHost(own, other, Iterations)) ++strayedThreads;
        });
    }
    for (std::thread& thread : threads) thread.join();
    TlsFree(index);

    std::string errors;
    if (strayedThreads != 0) errors += std::to_string(strayedThreads.load()) + " threads reached the other host\n";
    for (const HostCopy* host : {&original, &twin}) errors += TotalsErrors(*host, Threads / 2 * Iterations);
    return errors;
}

TEST_F(HostModulesTest, ThreadsThroughTwoCopiesOfOneHostEachReachTheirOwn) {
    // In a process of its own, so that both copies start from free slots.
    EXPECT_EXIT(
        {
            const std::string errors = ResolveThroughTwinHostsAtOnce();
            std::fputs(errors.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(errors.empty() ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
