// The native stand-in's functions (see foundation/Win32.h beside this file).
#include "foundation/Win32.h"

#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <mutex>

#include "StandInControl.h"

namespace {

// One value per thread, so a failure on one thread cannot overwrite the error another is about to
// read. Successful calls leave it unchanged.
thread_local DWORD gLastError = 0;

// ---- task allocator -------------------------------------------------------------------------

std::atomic<std::uint32_t> gLiveBlocks{0};
// Counts requests, not blocks: it rises before the refusal check and never falls, so a test can
// learn how many requests an operation makes and then refuse each in turn.
std::atomic<std::uint32_t> gAllocations{0};
// Requests still allowed before the refusals start; negative: no refusal is armed.
std::atomic<std::int64_t> gAllowedRequests{-1};
// Read only when the allowance has reached 0; it decides whether that refusal also disarms the
// switch.
std::atomic<bool> gRefuseOnce{false};

// Counts one request for a new block or size; false when the switch refuses it.
bool Granted(SIZE_T size) {
    ++gAllocations;
    // Comes before the allowance is looked at, so a request for 0 bytes does not use up one of the
    // skipped requests.
    if (size == 0) return true;
    std::int64_t allowed = gAllowedRequests.load();
    // With an allowance of 2 and once set, two requests take it to 1 and 0, the third is refused
    // and sets it to -1, and the fourth passes. Without once it stays at 0 and every later request
    // is refused.
    while (allowed >= 0) {
        if (allowed > 0) {
            // A failed exchange reloads the current value into `allowed`, so the loop decides
            // again and two threads cannot spend the same permit.
            if (gAllowedRequests.compare_exchange_weak(allowed, allowed - 1)) return true;
            continue;
        }
        // The exchange happens only if the value is still 0, so a switch armed again by another
        // thread in the meantime is not cancelled.
        if (gRefuseOnce.load()) gAllowedRequests.compare_exchange_strong(allowed, -1);
        return false;
    }
    return true;
}

// An IMalloc view of the CoTaskMem functions: blocks may be allocated through one and freed
// through the other, and both share the counters and the refusal switch.
class TaskMalloc final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references_; }
    // Reaching 0 destroys nothing, because the single instance is a static object; the count only
    // gives callers a plausible answer.
    ULONG Release() override { return --references_; }
    void* Alloc(SIZE_T size) override { return CoTaskMemAlloc(size); }
    void* Realloc(void* block, SIZE_T size) override { return CoTaskMemRealloc(block, size); }
    void Free(void* block) override { CoTaskMemFree(block); }
    SIZE_T GetSize(void* block) override {
        // This is the usable size malloc reports, which may exceed the size requested.
        return block == nullptr ? static_cast<SIZE_T>(-1) : malloc_usable_size(block);
    }
    // -1 means the allocator cannot tell whether the block is its own.
    int DidAlloc(void*) override { return -1; }
    void HeapMinimize() override {}

private:
    std::atomic<ULONG> references_{1};
};

TaskMalloc gTaskMalloc;

// ---- code pages -----------------------------------------------------------------------------

constexpr UINT Windows1252 = 1252;
constexpr UINT Ascii = 20127;
constexpr char DefaultByte = '?';

// Characters of the bytes 0x80 to 0x9F of Windows-1252; the five unassigned bytes map to the
// control character of their own number, as the system maps them.
constexpr char16_t High1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The code page a caller named, or 0 for one the stand-in does not have.
UINT Resolved(UINT codePage) {
    // CP_ACP is folded into 1252 here, so the conversion helpers only ever compare against the two
    // real page numbers.
    if (codePage == CP_ACP || codePage == Windows1252) return Windows1252;
    if (codePage == Ascii) return Ascii;
    return 0;
}

char16_t ByteToUnit(UINT codePage, unsigned char byte) {
    if (byte < 0x80) return byte;
    // ASCII has no characters from 0x80 up, so such bytes decode to a question mark and not to a
    // failure.
    if (codePage == Ascii) return u'?';
    if (byte < 0xA0) return High1252[byte - 0x80];
    return byte;
}

// True and the byte of `unit`, or false when the code page has none.
bool UnitToByte(UINT codePage, char16_t unit, char& byte) {
    if (unit < 0x80) {
        byte = static_cast<char>(unit);
        return true;
    }
    if (codePage == Ascii) return false;
    if (unit >= 0xA0 && unit <= 0xFF) {
        byte = static_cast<char>(unit);
        return true;
    }
    // Reverse lookup in the table: U+2122 is found at index 25 and gives byte 0x99. The unassigned
    // bytes round-trip too, since U+0081 stands at index 1.
    for (unsigned i = 0; i < 32; ++i) {
        if (High1252[i] == unit) {
            byte = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// The count includes the terminator, as the conversions need for a length of -1; callers that want
// only the text subtract 1.
template <class T>
int ZeroTerminatedCount(const T* text) {
    int n = 0;
    while (text[n] != 0) ++n;
    return n + 1;
}

// Returns 0 so that a caller can set the error and leave in one statement, whether its 0 means no
// length, no comparison result or FALSE.
int Fail(DWORD error) {
    gLastError = error;
    return 0;
}

// ---- collation ------------------------------------------------------------------------------

char16_t Folded(char16_t unit) {
    if (unit >= u'A' && unit <= u'Z') return static_cast<char16_t>(unit + 32);
    // 0xD7 is the multiplication sign and has no lower case; adding 32 would turn it into the
    // division sign 0xF7. Within the range, 0xC9 becomes 0xE9.
    if (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) return static_cast<char16_t>(unit + 32);
    return unit;
}

// Both texts are turned into UTF-16 units by `toUnit` before folding, so narrow and wide
// comparisons share one order. An explicit length of 0 is accepted here, unlike in the
// conversions.
template <class T, class ToUnit>
int CompareFolded(DWORD flags, const T* a, int lengthA, const T* b, int lengthB, ToUnit toUnit) {
    if (a == nullptr || b == nullptr || lengthA < -1 || lengthB < -1) return Fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~NORM_IGNORECASE) != 0) return Fail(ERROR_INVALID_FLAGS);
    const int n1 = lengthA == -1 ? ZeroTerminatedCount(a) - 1 : lengthA;
    const int n2 = lengthB == -1 ? ZeroTerminatedCount(b) - 1 : lengthB;
    const bool fold = (flags & NORM_IGNORECASE) != 0;
    for (int i = 0; i < n1 && i < n2; ++i) {
        char16_t x = toUnit(a[i]);
        char16_t y = toUnit(b[i]);
        if (fold) {
            x = Folded(x);
            y = Folded(y);
        }
        if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
    }
    // With equal units up to the shorter end, the shorter text sorts first: "ab" is less than
    // "abc".
    return n1 < n2 ? CSTR_LESS_THAN : n1 > n2 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

// ---- pages ----------------------------------------------------------------------------------

std::mutex gRegionsLock;
// VirtualFree is given size 0 while munmap needs the length, so it is remembered here. Guarded by
// gRegionsLock.
std::map<void*, SIZE_T> gRegions;  // VirtualAlloc regions and their sizes

// -1 marks a protection that is not supported; PROT_NONE cannot serve for that, being a valid
// answer of 0.
int PageProtection(DWORD protection) {
    switch (protection) {
    case PAGE_NOACCESS: return PROT_NONE;
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE: return PROT_READ | PROT_WRITE;
    default: return -1;
    }
}

}  // namespace

namespace qv::standin {

std::uint32_t LiveTaskBlocks() { return gLiveBlocks.load(); }
std::uint32_t TaskAllocations() { return gAllocations.load(); }

void RefuseTaskAllocations(std::uint32_t skip, bool once) {
    // Set before the allowance, because storing the allowance arms the switch and a concurrent
    // request may then read this flag.
    gRefuseOnce = once;
    gAllowedRequests = skip;
}

void StopRefusingTaskAllocations() { gAllowedRequests = -1; }

}  // namespace qv::standin

DWORD GetLastError() { return gLastError; }
void SetLastError(DWORD error) { gLastError = error; }

HRESULT CoCreateGuid(GUID* guid) {
    if (guid == nullptr) return E_INVALIDARG;
    unsigned char bytes[sizeof(GUID)];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return E_FAIL;
    std::memcpy(guid, bytes, sizeof bytes);
    // The top four bits hold the version: 0xABCD becomes 0x4BCD. The next line sets the top two
    // bits of Data4[0] to the binary variant 10, so 0xFF becomes 0xBF.
    guid->Data3 = static_cast<std::uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);
    guid->Data4[0] = static_cast<std::uint8_t>((guid->Data4[0] & 0x3F) | 0x80);
    return S_OK;
}

void* CoTaskMemAlloc(SIZE_T size) {
    if (!Granted(size)) return nullptr;
    // A request for 0 bytes still gets a real block, so null means only refusal or exhaustion.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) ++gLiveBlocks;
    return block;
}

void* CoTaskMemRealloc(void* block, SIZE_T size) {
    if (block == nullptr) return CoTaskMemAlloc(size);
    if (size == 0) {
        CoTaskMemFree(block);
        return nullptr;
    }
    if (!Granted(size)) return nullptr;
    // The live count stays as it is: success replaces one block by one block, and failure leaves
    // the old block allocated and owned by the caller.
    return std::realloc(block, size);
}

void CoTaskMemFree(void* block) {
    if (block == nullptr) return;
    --gLiveBlocks;
    std::free(block);
}

HRESULT CoGetMalloc(DWORD context, IMalloc** malloc) {
    if (malloc == nullptr) return E_INVALIDARG;
    if (context != MEMCTX_TASK) {
        *malloc = nullptr;
        return E_INVALIDARG;
    }
    gTaskMalloc.AddRef();
    *malloc = &gTaskMalloc;
    return S_OK;
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    const SIZE_T bytes = static_cast<SIZE_T>(length) * sizeof(OLECHAR);
    // The byte length is stored in a 32-bit prefix, so anything near or beyond that range is
    // turned down before allocating.
    if (bytes > 0xFFFFFFF0u) return nullptr;
    // For three units the block is 4 + 6 + 2 = 12 bytes, and the caller receives the address 4
    // bytes in.
    auto* block = static_cast<unsigned char*>(CoTaskMemAlloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    const auto stored = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &stored, sizeof stored);
    auto* units = reinterpret_cast<OLECHAR*>(block + sizeof stored);
    // With a null text the units stay uninitialised for the caller to fill; only the terminator is
    // written.
    if (text != nullptr && length != 0) std::memcpy(units, text, bytes);
    units[length] = 0;
    return units;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(ZeroTerminatedCount(text) - 1));
}

void SysFreeString(BSTR text) {
    // Steps back over the length prefix to the address that was allocated; freeing the string
    // pointer itself would corrupt the heap.
    if (text != nullptr) CoTaskMemFree(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

HLOCAL LocalFree(HLOCAL block) {
    std::free(block);
    return nullptr;
}

DWORD FormatMessageA(DWORD, const void*, DWORD, DWORD, char*, DWORD, void*) {
    return static_cast<DWORD>(Fail(ERROR_INVALID_PARAMETER));
}

UINT GetACP() { return Windows1252; }

BOOL GetCPInfo(UINT codePage, CPINFO* info) {
    if (info == nullptr || Resolved(codePage) == 0) return Fail(ERROR_INVALID_PARAMETER);
    // Clearing the structure leaves LeadByte all zero, which states that neither page has
    // double-byte characters.
    std::memset(info, 0, sizeof *info);
    info->MaxCharSize = 1;
    info->DefaultChar[0] = static_cast<BYTE>(DefaultByte);
    return TRUE;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, WCHAR* out, int capacity) {
    const UINT page = Resolved(codePage);
    if (page == 0 || text == nullptr || length == 0 || length < -1 || capacity < 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (flags != 0) return Fail(ERROR_INVALID_FLAGS);
    // One unit per byte, so the count is also the output length. For "ab" with length -1 it is 3,
    // terminator included.
    const int n = length == -1 ? ZeroTerminatedCount(text) : length;
    if (capacity == 0) return n;
    if (capacity < n) return Fail(ERROR_INSUFFICIENT_BUFFER);
    for (int i = 0; i < n; ++i) out[i] = ByteToUnit(page, static_cast<unsigned char>(text[i]));
    return n;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* text, int length, char* out, int capacity,
                        const char* defaultChar, BOOL* usedDefault) {
    const UINT page = Resolved(codePage);
    if (page == 0 || text == nullptr || length == 0 || length < -1 || capacity < 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if ((flags & ~WC_NO_BEST_FIT_CHARS) != 0) return Fail(ERROR_INVALID_FLAGS);
    const int n = length == -1 ? ZeroTerminatedCount(text) : length;
    if (capacity != 0 && capacity < n) return Fail(ERROR_INSUFFICIENT_BUFFER);
    bool defaulted = false;
    // Runs even when only the length is asked for, so that `usedDefault` is reported in that case
    // too.
    for (int i = 0; i < n; ++i) {
        char byte = 0;
        if (!UnitToByte(page, text[i], byte)) {
            byte = defaultChar != nullptr ? *defaultChar : DefaultByte;
            defaulted = true;
        }
        if (capacity != 0) out[i] = byte;
    }
    if (usedDefault != nullptr) *usedDefault = defaulted ? TRUE : FALSE;
    return n;
}

int CompareStringA(LCID, DWORD flags, const char* a, int lengthA, const char* b, int lengthB) {
    return CompareFolded(flags, a, lengthA, b, lengthB,
                         [](char c) { return ByteToUnit(Windows1252, static_cast<unsigned char>(c)); });
}

int CompareStringW(LCID, DWORD flags, const WCHAR* a, int lengthA, const WCHAR* b, int lengthB) {
    return CompareFolded(flags, a, lengthA, b, lengthB, [](char16_t c) { return c; });
}

int LCMapStringW(LCID, DWORD flags, const WCHAR* text, int length, WCHAR* out, int capacity) {
    if (text == nullptr || length == 0 || length < -1 || capacity < 0) return Fail(ERROR_INVALID_PARAMETER);
    if ((flags & LCMAP_SORTKEY) == 0 || (flags & ~(LCMAP_SORTKEY | NORM_IGNORECASE)) != 0) {
        return Fail(ERROR_INVALID_FLAGS);
    }
    const int n = length == -1 ? ZeroTerminatedCount(text) - 1 : length;
    // Keeps 2 * n + 1 within int: the largest n allowed, 1073741823, gives exactly 0x7FFFFFFF.
    if (n > (0x7FFFFFFF - 1) / 2) return Fail(ERROR_INVALID_PARAMETER);
    const int size = 2 * n + 1;
    if (capacity == 0) return size;
    if (capacity < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto* key = reinterpret_cast<unsigned char*>(out);
    const bool fold = (flags & NORM_IGNORECASE) != 0;
    for (int i = 0; i < n; ++i) {
        const char16_t unit = fold ? Folded(text[i]) : text[i];
        // Written byte by byte, so the key does not depend on the host's byte order. "Ab" with
        // folding gives 61 00 62 00 and the final 00, five bytes in all.
        key[2 * i] = static_cast<unsigned char>(unit & 0xFF);
        key[2 * i + 1] = static_cast<unsigned char>(unit >> 8);
    }
    key[2 * n] = 0;
    return size;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    const auto page = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    info->dwPageSize = page;
    info->dwAllocationGranularity = page;
    info->dwNumberOfProcessors = static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN));
}

void* VirtualAlloc(void* address, SIZE_T size, DWORD type, DWORD protection) {
    const int prot = PageProtection(protection);
    if (address != nullptr || size == 0 || (type & MEM_COMMIT) == 0 || prot < 0) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* region = mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const std::lock_guard<std::mutex> hold(gRegionsLock);
    gRegions[region] = size;
    return region;
}

BOOL VirtualProtect(void* address, SIZE_T size, DWORD protection, DWORD* oldProtection) {
    const int prot = PageProtection(protection);
    // `oldProtection` is checked before mprotect runs, so a call that lacks it changes no pages.
    // mprotect itself requires a page-aligned address.
    if (prot < 0 || oldProtection == nullptr || mprotect(address, size, prot) != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *oldProtection = PAGE_READWRITE;
    return TRUE;
}

BOOL VirtualFree(void* address, SIZE_T size, DWORD type) {
    if (size != 0 || type != MEM_RELEASE) return Fail(ERROR_INVALID_PARAMETER);
    SIZE_T regionSize = 0;
    {
        const std::lock_guard<std::mutex> hold(gRegionsLock);
        const auto found = gRegions.find(address);
        // Only the exact start of a live region is found, so an address inside a region or one
        // already released fails here.
        if (found == gRegions.end()) return Fail(ERROR_INVALID_PARAMETER);
        regionSize = found->second;
        // Erased before unmapping: once the pages are gone, another thread's VirtualAlloc may get
        // the same address, and a later erase would drop its entry.
        gRegions.erase(found);
    }
    return munmap(address, regionSize) == 0 ? TRUE : Fail(ERROR_INVALID_PARAMETER);
}
