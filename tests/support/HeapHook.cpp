// The counting hook on the C++ heap (HeapHook.h): the replaced global operators and the
// rewriting of a loaded module's import slots.
#include "HeapHook.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qv::test {

namespace {

// These counters are initialized at compile time, so operator new can use them even when another
// file's static constructors call it first. The live counts are signed because freeing a block the
// hook never saw takes them below zero.
std::atomic<std::int32_t> live{0};
std::atomic<std::int32_t> routedLive{0};
std::atomic<std::uint32_t> allocations{0};
std::atomic<bool> armed{false};
// Signed and 64 bits wide: with FailFromThenOn it keeps falling below zero, and an unsigned count
// would wrap round and let allocations succeed again.
std::atomic<std::int64_t> remaining{0};
std::atomic<int> failureMode{FailFromThenOn};

// Counts one allocation; true when it must fail.
bool NextFails() {
    // Counted before anything is decided, so that failed allocations are in the total too.
    allocations.fetch_add(1);
    if (!armed.load()) {
        return false;
    }
    // fetch_sub answers the value before the subtraction. With a skip of 2 the calls see 2 and 1
    // and pass, and the third sees 0 and fails.
    if (remaining.fetch_sub(1) > 0) {
        return false;
    }
    if (failureMode.load() == FailOnce) {
        armed.store(false);
    }
    return true;
}

void* TryAllocate(std::size_t size) noexcept {
    if (NextFails()) {
        return nullptr;
    }
    // malloc may answer null for 0 bytes, but operator new has to return a real pointer, so at
    // least one byte is requested.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        live.fetch_add(1);
    }
    return p;
}

// Throws at once for an armed failure and for real exhaustion alike; no new-handler is called.
void* Allocate(std::size_t size) {
    void* p = TryAllocate(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void Free(void* p) noexcept {
    if (p != nullptr) {
        live.fetch_sub(1);
        std::free(p);
    }
}

// The program's own operators.
void* HookNew(std::size_t size) { return Allocate(size); }
void* HookNewNothrow(std::size_t size, const std::nothrow_t&) noexcept { return TryAllocate(size); }
void HookDelete(void* p) noexcept { Free(p); }

// The entries of routed modules, which also count the modules' live blocks, under the
// runtime's names of the operators they replace (32-bit: std::size_t is unsigned int, "j").
void* RoutedNew(std::size_t size) {
    // When this throws, the next line is not reached and the routed count stays right.
    void* p = Allocate(size);
    routedLive.fetch_add(1);
    return p;
}
void* RoutedNewNothrow(std::size_t size, const std::nothrow_t&) noexcept {
    void* p = TryAllocate(size);
    if (p != nullptr) {
        routedLive.fetch_add(1);
    }
    return p;
}
// Lowers only the routed count; Free lowers the overall one, so each block leaves both counts
// once.
void RoutedDelete(void* p) noexcept {
    if (p != nullptr) {
        routedLive.fetch_sub(1);
    }
    Free(p);
}
// The size is not needed, as the block came from malloc and free finds it by address.
void RoutedDeleteSized(void* p, std::size_t) noexcept { RoutedDelete(p); }
void RoutedDeleteNothrow(void* p, const std::nothrow_t&) noexcept { RoutedDelete(p); }

// The C runtime's allocation functions as a routed module calls them (its third-party code,
// the XML parser among it, allocates with them).
void* RoutedMalloc(std::size_t size) noexcept { return RoutedNewNothrow(size, std::nothrow); }
void* RoutedCalloc(std::size_t count, std::size_t size) noexcept {
    // Guards the product: in 32 bits, 0x10000 items of 0x10000 bytes would wrap to 0 and yield a
    // tiny block. Such a request is refused before it is counted. The test for 0 keeps the
    // division valid.
    if (size != 0 && count > static_cast<std::size_t>(-1) / size) {
        return nullptr;
    }
    void* p = RoutedNewNothrow(count * size, std::nothrow);
    if (p != nullptr) {
        std::memset(p, 0, count * size);
    }
    return p;
}
// Null acts as malloc and size 0 as free, so those two paths change the live counts. A true resize
// does not: one block takes the place of another, though it still counts as an allocation that can
// fail.
void* RoutedRealloc(void* p, std::size_t size) noexcept {
    if (p == nullptr) {
        return RoutedMalloc(size);
    }
    if (size == 0) {
        RoutedDelete(p);
        return nullptr;
    }
    if (NextFails()) {
        return nullptr;  // the old block stays valid
    }
    return std::realloc(p, size);
}
void RoutedFree(void* p) noexcept { RoutedDelete(p); }

struct Replacement {
    const char* name;
    void* entry;
};
// Allocating and freeing entries belong together: if one side were left unrouted, blocks would be
// counted in but not out, or the reverse. Array and single-object forms share an entry because
// both end in the same malloc and free.
const Replacement Replacements[] = {
    {"_Znwj", reinterpret_cast<void*>(&RoutedNew)},
    {"_Znaj", reinterpret_cast<void*>(&RoutedNew)},
    {"_ZnwjRKSt9nothrow_t", reinterpret_cast<void*>(&RoutedNewNothrow)},
    {"_ZnajRKSt9nothrow_t", reinterpret_cast<void*>(&RoutedNewNothrow)},
    {"_ZdlPv", reinterpret_cast<void*>(&RoutedDelete)},
    {"_ZdaPv", reinterpret_cast<void*>(&RoutedDelete)},
    {"_ZdlPvj", reinterpret_cast<void*>(&RoutedDeleteSized)},
    {"_ZdaPvj", reinterpret_cast<void*>(&RoutedDeleteSized)},
    {"_ZdlPvRKSt9nothrow_t", reinterpret_cast<void*>(&RoutedDeleteNothrow)},
    {"_ZdaPvRKSt9nothrow_t", reinterpret_cast<void*>(&RoutedDeleteNothrow)},
    {"malloc", reinterpret_cast<void*>(&RoutedMalloc)},
    {"calloc", reinterpret_cast<void*>(&RoutedCalloc)},
    {"realloc", reinterpret_cast<void*>(&RoutedRealloc)},
    {"free", reinterpret_cast<void*>(&RoutedFree)},
};

// Null means that the import is not of interest and its slot is left alone.
void* ReplacementFor(const char* name) {
    for (const Replacement& r : Replacements) {
        if (std::strcmp(r.name, name) == 0) {
            return r.entry;
        }
    }
    return nullptr;
}

// The import table may lie in a read-only page, so the page is opened for the write and its former
// protection restored.
void WriteSlot(void** slot, void* entry) {
    DWORD old = 0;
    if (VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) {
        *slot = entry;
        VirtualProtect(slot, sizeof(void*), old, &old);
    }
}

}  // namespace

std::int32_t LiveHeapBlocks() { return live.load(); }
std::int32_t RoutedLiveHeapBlocks() { return routedLive.load(); }
std::uint32_t HeapAllocationCount() { return allocations.load(); }

// The switch is armed last, so a thread that finds it newly on also finds the mode and count that
// go with it.
void FailHeapAllocationAfter(std::uint32_t skip, FailureMode mode) {
    failureMode.store(mode);
    remaining.store(static_cast<std::int64_t>(skip));
    armed.store(true);
}

void StopFailingHeapAllocations() { armed.store(false); }

std::uint32_t RouteModuleHeap(HMODULE module) {
    if (module == nullptr) {
        return 0;
    }
    // A module handle is the address the DLL is loaded at, and the offsets in its headers are
    // relative to that address.
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        return 0;
    }
    std::uint32_t rewritten = 0;
    for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        const char* dll = reinterpret_cast<const char*>(base + import->Name);
        // The C++ runtime is matched by its first 9 characters, which allows for a version suffix;
        // msvcrt.dll must match whole. Neither depends on case.
        if (_strnicmp(dll, "libstdc++", 9) != 0 && _stricmp(dll, "msvcrt.dll") != 0) {
            continue;
        }
        // On loading, the system overwrites the FirstThunk table with function addresses, so the
        // names are read from the original table. Both have the same order, and index i means the
        // same import in each.
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
        auto** slots = reinterpret_cast<void**>(base + import->FirstThunk);
        for (std::size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) {
                continue;
            }
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
            if (void* entry = ReplacementFor(reinterpret_cast<const char*>(byName->Name))) {
                WriteSlot(&slots[i], entry);
                ++rewritten;
            }
        }
    }
    return rewritten;
}

}  // namespace qv::test

// The program's own operators.
void* operator new(std::size_t size) { return qv::test::HookNew(size); }
void* operator new[](std::size_t size) { return qv::test::HookNew(size); }
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept { return qv::test::HookNewNothrow(size, tag); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return qv::test::HookNewNothrow(size, tag);
}
// Every form of delete ends in the same free, so it makes no difference which form of new made the
// block.
void operator delete(void* p) noexcept { qv::test::HookDelete(p); }
void operator delete[](void* p) noexcept { qv::test::HookDelete(p); }
void operator delete(void* p, std::size_t) noexcept { qv::test::HookDelete(p); }
void operator delete[](void* p, std::size_t) noexcept { qv::test::HookDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { qv::test::HookDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { qv::test::HookDelete(p); }
