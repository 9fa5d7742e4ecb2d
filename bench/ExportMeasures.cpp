#include "ExportMeasures.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <string>

#include "SimClient.h"
#include "config/CEConfigData.h"
#include "foundation/ByteBuffer.h"
#include "foundation/TaskMemory.h"
#include "foundation/StringBase.h"
#include "osdep/LocalTarget.h"

namespace qv::bench {

namespace {

using Clock = std::chrono::steady_clock;
using StartFn = std::int32_t (*)(const char16_t*, std::uint32_t*);
using CancelFn = std::int32_t (*)(std::uint32_t);
using ForceFn = std::int32_t (*)(std::uint32_t, const char16_t*, bool, const void*, std::uint32_t);
using ScanModeFn = std::int32_t (*)(const char16_t*, std::int32_t);

const char16_t Target[] = u"10.0.0.5";
const wchar_t InstallerKey[] = L"Software\\Corvane\\Common\\Installer";

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Points the registry's shared directory at the build's stand-in framework for as long as it
// lives, and puts the value found before back afterwards.
class SharedDirectory {
public:
    explicit SharedDirectory(const std::wstring& folder) {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, InstallerKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                            &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        DWORD size = sizeof(previous_);
        DWORD type = 0;
        hadValue_ = RegQueryValueExW(key_, L"TQSHAREDDIR", nullptr, &type, reinterpret_cast<BYTE*>(previous_), &size) ==
                    ERROR_SUCCESS;
        previousSize_ = size;
        RegSetValueExW(key_, L"TQSHAREDDIR", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    }
    ~SharedDirectory() {
        if (key_ == nullptr) return;
        if (hadValue_) {
            RegSetValueExW(key_, L"TQSHAREDDIR", 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_), previousSize_);
        } else {
            RegDeleteValueW(key_, L"TQSHAREDDIR");
        }
        RegCloseKey(key_);
    }
    SharedDirectory(const SharedDirectory&) = delete;
    SharedDirectory& operator=(const SharedDirectory&) = delete;

private:
    HKEY key_ = nullptr;
    bool hadValue_ = false;
    wchar_t previous_[MAX_PATH] = {};
    DWORD previousSize_ = 0;
};

template <class Function>
Function Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The process's committed memory in KB: PrivateUsage, or under Wine (which leaves it 0) the
// page-file usage, which counts the same committed private pages.
double PrivateKilobytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    const SIZE_T bytes = counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
    return bytes / 1024.0;
}

void VariableName(std::uint32_t i, char (&name)[64]) {
    std::snprintf(name, sizeof name, "Chassis%u/Module%u/Channel%u/Variable_%05u", i % 3, i % 17, i % 41, i);
}

// The size of the transaction's text after `calls` calls, and one copy of that many bytes:
// what the framework's SetData does with the whole text on every call.
void LastText(std::uint32_t calls, ExportFigures& figures) {
    tq::pql::CEConfigData document;
    const unsigned char value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (std::uint32_t i = 0; i < calls; ++i) {
        char name[64];
        VariableName(i, name);
        std::vector<tq::pql::wchar> units(name, name + std::char_traits<char>::length(name));
        document.SetForcedVariable(
            tq::pql::StringBase<tq::pql::wchar>(units.data(), static_cast<std::uint32_t>(units.size())), true,
            tq::pql::ByteBuffer(value, sizeof value));
    }
    std::uint8_t* text = nullptr;
    std::uint32_t length = 0;
    if (document.GetXml(&text, &length) != S_OK) return;
    const tq::pql::TaskMemoryBlock block(text);
    std::vector<std::uint8_t> copy(length);
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        const auto begin = Clock::now();
        std::memcpy(copy.data(), text, length);
        times.push_back(Seconds(begin) * 1e6);
    }
    figures.lastTextKilobytes = length / 1024.0;
    figures.lastTextCopyMicroseconds = MedianOf(times);
}

// Every call of one transaction of `calls` ForceVariable calls, each a new variable with an
// 8-byte value; the medians of the ten calls around the marked numbers.
std::vector<TransactionPoint> TransactionCurve(StartFn start, CancelFn cancel, ForceFn force, std::uint32_t calls) {
    std::uint32_t refnum = 0;
    if (start(Target, &refnum) != 0) return {};
    std::vector<double> times(calls);
    const unsigned char value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (std::uint32_t i = 0; i < calls; ++i) {
        char name[64];
        VariableName(i, name);
        const std::u16string wide(name, name + std::char_traits<char>::length(name));
        const auto begin = Clock::now();
        const std::int32_t status = force(refnum, wide.c_str(), true, value, sizeof value);
        times[i] = Seconds(begin) * 1e6;
        if (status != 0) {
            std::fprintf(stderr, "ForceVariable failed at call %u: %d\n", i + 1, status);
            cancel(refnum);
            return {};
        }
    }
    cancel(refnum);
    std::vector<TransactionPoint> curve;
    for (std::uint32_t mark : {10u, 30u, 100u, 300u, 1000u, 2000u, 3000u, 5000u, 7000u, 10000u, 20000u}) {
        if (mark > calls) break;
        const std::uint32_t first = mark > 5 ? mark - 5 : 0;
        const std::uint32_t last = std::min(calls, mark + 5);
        curve.push_back({mark, MedianOf(std::vector<double>(times.begin() + first, times.begin() + last))});
    }
    return curve;
}

// IsLocalHost on `target`, asked once before, so that its decision is made.
double IsLocalHostNanoseconds(const tq::pql::StringBase<tq::pql::wchar>& target, int repeat) {
    constexpr int rounds = 200000;
    std::vector<double> times;
    volatile bool sink = tq::pql::osdep::IsLocalHost(target);
    for (int r = 0; r < repeat; ++r) {
        const auto begin = Clock::now();
        for (int i = 0; i < rounds; ++i) sink = tq::pql::osdep::IsLocalHost(target);
        times.push_back(Seconds(begin) / rounds * 1e9);
    }
    (void)sink;
    return MedianOf(times);
}

tq::pql::StringBase<tq::pql::wchar> Wide(const char* text) {
    return tq::pql::StringBase<tq::pql::wchar>(tq::pql::StringBase<char>(text));
}

// The three kinds of decision: "localhost" (the rule's fixed step), the computer name (a local
// name of the host information) and an address that is not this machine's (the adapter cache).
void MeasureIsLocalHost(int repeat, ExportFigures& figures) {
    figures.isLocalHostNanoseconds = IsLocalHostNanoseconds(Wide("localhost"), repeat);
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof computer;
    if (GetComputerNameA(computer, &size))
        figures.isLocalHostNameNanoseconds = IsLocalHostNanoseconds(Wide(computer), repeat);
    figures.isLocalHostAddressNanoseconds = IsLocalHostNanoseconds(Wide("10.0.0.5"), repeat);
}

double ResolverMicroseconds() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
    std::vector<double> times;
    for (int i = 0; i < 51; ++i) {
        addrinfo* result = nullptr;
        const auto begin = Clock::now();
        const int failed = getaddrinfo("localhost", nullptr, nullptr, &result);
        times.push_back(Seconds(begin) * 1e6);
        if (failed == 0) freeaddrinfo(result);
    }
    WSACleanup();
    return MedianOf(times);
}

// One SetIOScanMode call: the median of 1001.
double ExportCallMicroseconds(ScanModeFn scanMode) {
    std::vector<double> times;
    for (int i = 0; i < 1001; ++i) {
        const auto begin = Clock::now();
        scanMode(Target, i & 1);
        times.push_back(Seconds(begin) * 1e6);
    }
    return MedianOf(times);
}

// The median SetIOScanMode call with the library loaded afresh while QUORVEL_TRACE names
// `destination` (empty: unset) at `level`: the library reads the settings at its first export
// call, which is not counted. The product is unloaded again and the variables removed.
double FreshExportCall(const std::wstring& destination, int level) {
    const std::wstring levelText = std::to_wstring(level);
    SetEnvironmentVariableW(L"QUORVEL_TRACE", destination.empty() ? nullptr : destination.c_str());
    SetEnvironmentVariableW(L"QUORVEL_TRACE_LEVEL", levelText.c_str());
    double microseconds = 0;
    HMODULE product = LoadLibraryW(L"quorvel.dll");
    const auto scanMode = product != nullptr ? Export<ScanModeFn>(product, "_SetIOScanModeW") : nullptr;
    if (scanMode != nullptr && scanMode(Target, 1) == 0) microseconds = ExportCallMicroseconds(scanMode);
    if (product != nullptr) FreeLibrary(product);
    SetEnvironmentVariableW(L"QUORVEL_TRACE", nullptr);
    SetEnvironmentVariableW(L"QUORVEL_TRACE_LEVEL", nullptr);
    return microseconds;
}

// The bytes of a trace file, which is deleted.
double TakeFileBytes(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const double bytes = GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0;
    DeleteFileW(path.c_str());
    return bytes;
}

// The untraced call, then each level into a file of this process and into a shared file (in
// the temporary folder), in `rounds` rounds one after the other, so that a busy moment of the
// machine touches all alike: the median of the rounds' medians.
void MeasureTracedExportCalls(int rounds, TraceFigures& figures) {
    wchar_t folder[MAX_PATH];
    const std::wstring temporary(folder, GetTempPathW(MAX_PATH, folder));
    const std::wstring own = temporary + L"quorvel-bench-trace-%p.log";
    const std::wstring ownPath = temporary + L"quorvel-bench-trace-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    const std::wstring shared = temporary + L"quorvel-bench-trace.log";
    DeleteFileW(ownPath.c_str());
    DeleteFileW(shared.c_str());
    std::vector<double> untraced, ownFile[3], sharedFile[3];
    for (int round = 0; round < rounds; ++round) {
        untraced.push_back(FreshExportCall(L"", 2));
        for (int level = 1; level <= 3; ++level) {
            ownFile[level - 1].push_back(FreshExportCall(own, level));
            figures.bytesPerCall[level - 1] = TakeFileBytes(ownPath) / 1002.0;
            sharedFile[level - 1].push_back(FreshExportCall(shared, level));
            TakeFileBytes(shared);
        }
    }
    figures.untracedMicroseconds = MedianOf(untraced);
    for (int level = 0; level < 3; ++level) {
        figures.ownFileMicroseconds[level] = MedianOf(ownFile[level]);
        figures.sharedFileMicroseconds[level] = MedianOf(sharedFile[level]);
    }
}

}  // namespace

ExportFigures MeasureExports(std::uint32_t transactionCalls, std::uint32_t memoryCalls, int repeat) {
    ExportFigures figures;
    MeasureIsLocalHost(repeat, figures);
    figures.resolverMicroseconds = ResolverMicroseconds();

    SharedDirectory shared(SimClient::SharedFolder(L"shared"));
    HMODULE product = LoadLibraryW(L"quorvel.dll");
    if (product == nullptr) return figures;
    const auto start = Export<StartFn>(product, "_StartTransactionW");
    const auto cancel = Export<CancelFn>(product, "_CancelTransaction");
    const auto force = Export<ForceFn>(product, "_ZN2tq7quorvel13ForceVariableEjPKtbPKvj");
    const auto scanMode = Export<ScanModeFn>(product, "_SetIOScanModeW");
    if (start == nullptr || cancel == nullptr || force == nullptr || scanMode == nullptr) return figures;
    // The module the product loads from the shared directory: the journal goes off, as it
    // would keep a copy of every assembly's data.
    const SimClient& sim = SimClient::Main();
    sim.Reset();
    sim.SetJournaling(0);
    if (scanMode(Target, 1) != 0) return figures;
    figures.loaded = true;

    figures.curve = TransactionCurve(start, cancel, force, transactionCalls);
    LastText(transactionCalls, figures);

    figures.exportMicroseconds = ExportCallMicroseconds(scanMode);
    figures.families = MeasureFamilies(product);

    const double before = PrivateKilobytes();
    for (std::uint32_t i = 0; i < memoryCalls; ++i) scanMode(Target, static_cast<std::int32_t>(i & 1));
    figures.memoryCalls = memoryCalls;
    figures.memoryBeforeKilobytes = before;
    figures.memoryGrowthKilobytes = PrivateKilobytes() - before;
    FreeLibrary(product);
    MeasureTracedExportCalls(repeat, figures.trace);
    sim.Reset();
    return figures;
}

}  // namespace qv::bench
