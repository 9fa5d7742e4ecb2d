/*
 * Loads DLLs at run time, looks up their functions and works out folders and paths to load from.
 * Loading and symbol lookup go through the GetModuleCalls() table, while the folder queries call
 * the system directly. Load() picks the search rule by whether path_ is absolute. A failed load
 * throws nothing and leaves handle_ empty, which shows in IsLoaded() or at the next GetSymbol().
 */
#include "osdep/SharedLibrary.h"

#include <utility>
#include <vector>

#include "foundation/Exceptions.h"
#include "foundation/ModuleCalls.h"
#include "foundation/ProcessEnd.h"
#include "osdep/PathRules.h"
#include "osdep/WideText.h"

namespace tq::pql::osdep {

namespace {

constexpr std::int32_t LibraryNotLoadedNumber = 9999;

}  // namespace

// Only the last component counts: "C:\v1.2\codec" gains ".dll" despite the full stop in its
// folder, while "codec.ocx" and a path ending in a backslash stay unchanged.
StringBase<wchar> SharedLibrary::LibraryName(const StringBase<wchar>& name) {
    if (name.IsEmpty()) return name;
    const StringBase<wchar> file = GetFileName(name);
    if (!file.IsEmpty() && file.Find(static_cast<wchar>('.')) == StringBase<wchar>::npos) {
        return name + WideFromAscii(".dll");
    }
    return name;
}

SharedLibrary::SharedLibrary() : unloadOnDestroy_(true), alteredSearchPath_(false) {}

SharedLibrary::SharedLibrary(const StringBase<wchar>& name, bool unloadOnDestroy, bool alteredSearchPath)
    : path_(LibraryName(name)), unloadOnDestroy_(unloadOnDestroy), alteredSearchPath_(alteredSearchPath) {
    SharedLibrary::Load();
}

SharedLibrary::SharedLibrary(const SharedLibrary& other)
    : path_(other.path_), unloadOnDestroy_(other.unloadOnDestroy_), alteredSearchPath_(other.alteredSearchPath_) {
    if (other.IsLoaded() && !path_.IsEmpty()) SharedLibrary::Load();
}

SharedLibrary& SharedLibrary::operator=(const SharedLibrary& other) {
    SharedLibrary copy(other);
    // The old handle moves into `copy` together with its old unloadOnDestroy_, so the destructor
    // of `copy` frees or keeps that module by its own flag.
    Swap(copy);
    return *this;
}

// The owner frees the module, unless it is to stay loaded, or the library is being detached: a
// FreeLibrary would then run under the loader lock (and at the end of the process the module
// may have been detached already), so the module stays loaded.
SharedLibrary::~SharedLibrary() {
    // Release gives up the handle without freeing it, so the destructor of handle_, which runs
    // after this body, finds nothing to free.
    if (!unloadOnDestroy_ || Detaching()) static_cast<void>(handle_.Release());
}

void SharedLibrary::Swap(SharedLibrary& other) noexcept {
    path_.Swap(other.path_);
    std::swap(handle_, other.handle_);
    std::swap(unloadOnDestroy_, other.unloadOnDestroy_);
    std::swap(alteredSearchPath_, other.alteredSearchPath_);
}

void SharedLibrary::Load() {
    if (path_.IsEmpty()) return;
    if (IsAbsolutePath(path_)) {
        handle_.Reset(LoadFromOwnFolder(path_));
        return;
    }
    // Flags 0 is the normal search order of LoadLibraryW.
    const DWORD flags = alteredSearchPath_ ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    handle_.Reset(GetModuleCalls().loadLibraryEx(AsSystemText(path_), nullptr, flags));
}

void SharedLibrary::Unload() { handle_.Reset(); }

void SharedLibrary::Load(const StringBase<wchar>& name) {
    if (!path_.IsEmpty()) {
        TQ_THROW(exception::InvalidOperation());
    }
    // The path is kept even when loading fails or Unload() follows: a retry goes through Load(),
    // as a second Load(name) would throw.
    path_ = LibraryName(name);
    Load();
}

void* SharedLibrary::GetSymbol(const StringBase<char>& name, bool noThrow) const {
    if (!IsLoaded()) {
        if (noThrow) return nullptr;
        TQ_THROW(WinError(StringBase<char>("library not loaded"), LibraryNotLoadedNumber));
    }
    FARPROC symbol = GetModuleCalls().getProcAddress(handle_.Get(), name.CStr());
    if (symbol == nullptr) {
        if (noThrow) return nullptr;
        TQ_THROW(WinError());
    }
    return reinterpret_cast<void*>(symbol);
}

void* SharedLibrary::GetSymbol(const StringBase<wchar>& name, bool noThrow) const {
    return GetSymbol(StringBase<char>(name), noThrow);
}

HMODULE LoadFromOwnFolder(const StringBase<wchar>& path) {
    const ModuleCalls& calls = GetModuleCalls();
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR needs a full path, which is why Load() comes here only for
    // absolute ones.
    const HMODULE module = calls.loadLibraryEx(AsSystemText(path), nullptr,
                                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A loader without these flags refuses them as an invalid parameter; the altered search
    // path is the nearest it has.
    if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    return calls.loadLibraryEx(AsSystemText(path), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

const char* LoadFailureCause(const StringBase<wchar>& path, DWORD error) {
    if (error == ERROR_PROC_NOT_FOUND) {
        return "a module it imports lacks a function that it imports";
    }
    // The system gives ERROR_MOD_NOT_FOUND for the file itself and for an import alike; the file's
    // presence tells them apart. This query may change the last error, so `error` must be saved
    // before the call.
    if (error == ERROR_MOD_NOT_FOUND && GetFileAttributesW(AsSystemText(path)) != INVALID_FILE_ATTRIBUTES) {
        return "the file is there, so a module it imports (or one of theirs) is neither beside it nor in the "
               "system folder";
    }
    return nullptr;
}

StringBase<wchar> ModuleFolderOf(const void* address) {
    HMODULE module = nullptr;
    // The first flag makes the call read its second argument as an address, not a name; the second
    // takes no reference, so there is none to release.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module) == 0) {
        return StringBase<wchar>();
    }
    // A path of any length the system allows, read into a buffer that grows until it fits.
    std::vector<wchar> path(MAX_PATH, 0);
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD written = GetModuleFileNameW(module, reinterpret_cast<wchar_t*>(path.data()), size);
        if (written == 0) return StringBase<wchar>();
        // A path that was cut short returns `size` itself, so only a smaller count is complete.
        // The buffer doubles from 260 until 33280, the first size past the 32768 bound, and then
        // the search gives up.
        if (written < size) {
            const StringBase<wchar> file(path.data(), written);
            const std::uint32_t slash = file.ReverseFind(WideFromAscii("\\"));
            return slash == StringBase<wchar>::npos ? StringBase<wchar>() : file.Substring(0, slash);
        }
        if (size >= 32768) return StringBase<wchar>();
        path.assign(size * 2, 0);
    }
}

StringBase<wchar> SystemLibraryPath(const char* fileName) {
    const UINT needed = GetSystemDirectoryW(nullptr, 0);
    if (needed == 0) return StringBase<wchar>();
    std::vector<wchar> directory(needed, 0);
    // The first call counts the terminating null, this one does not: for "C:\Windows\system32"
    // needed is 20 and written 19, so written >= needed means the text did not fit.
    const UINT written = GetSystemDirectoryW(reinterpret_cast<wchar_t*>(directory.data()), needed);
    if (written == 0 || written >= needed) return StringBase<wchar>();
    return JoinPath(StringBase<wchar>(directory.data(), written), WideFromAscii(fileName));
}

}  // namespace tq::pql::osdep
