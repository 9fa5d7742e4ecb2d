// A dynamic-link library loaded at run time, with lookup of its exported functions by name.
// Each object that holds a module handle owns one reference count of the module; copies take
// a reference of their own.
#pragma once

#include "foundation/ModuleCalls.h"
#include "foundation/StringBase.h"
#include "foundation/Win32.h"

namespace tq::pql::osdep {

class SharedLibrary {
public:
    // Nothing loaded; unloads on destruction; normal search order.
    SharedLibrary();
    // Stores the library name of `name` and the two flags, then Load(). A module that cannot be
    // loaded leaves the object unloaded; nothing is thrown.
    explicit SharedLibrary(const StringBase<wchar>& name, bool unloadOnDestroy = true, bool alteredSearchPath = false);
    // Same path and flags; loads the module again (its own reference) when the source holds one.
    SharedLibrary(const SharedLibrary& other);
    // Copy-and-swap: the handle this object held before is released if this object was set to
    // unload on destruction.
    SharedLibrary& operator=(const SharedLibrary& other);
    virtual ~SharedLibrary();

    // Loads `Path()`: a full path as LoadFromOwnFolder does, whatever alteredSearchPath says;
    // a bare name with LoadLibraryExW and LOAD_WITH_ALTERED_SEARCH_PATH when so constructed,
    // else by the normal search order. An empty path loads nothing, a failure leaves the
    // object unloaded. Only for an object that holds no handle.
    virtual void Load();
    // Releases the handle, if any, whatever unloadOnDestroy says.
    virtual void Unload();
    // Sets the path from `name` (library-name rule) and loads it; only for an object whose path
    // is still empty, else throws InvalidOperation and changes nothing.
    void Load(const StringBase<wchar>& name);

    bool IsLoaded() const { return handle_.IsValid(); }
    const StringBase<wchar>& Path() const { return path_; }
    HMODULE Handle() const { return handle_.Get(); }

    // Address of the exported function `name`. Unloaded object: null with noThrow, else
    // WinError("library not loaded", 9999). Unknown name: null with noThrow, else WinError of
    // GetLastError().
    void* GetSymbol(const StringBase<char>& name, bool noThrow) const;
    void* GetSymbol(const StringBase<wchar>& name, bool noThrow) const;

    // Library-name rule: a name whose last path component is not empty and holds no full stop
    // gains ".dll"; any other name stays as it is.
    static StringBase<wchar> LibraryName(const StringBase<wchar>& name);

    void Swap(SharedLibrary& other) noexcept;

private:
    StringBase<wchar> path_;
    UniqueModule handle_;
    bool unloadOnDestroy_;
    bool alteredSearchPath_;
};

// Loads the module at the full path `path` with the DLLs it imports searched for in its own
// folder and in the system folder only, never in the current folder or on PATH
// (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32). A loader that lacks those
// flags (it refuses them with ERROR_INVALID_PARAMETER) loads it with
// LOAD_WITH_ALTERED_SEARCH_PATH: its imports are then searched for in its own folder and the
// system folders first, and only an import found in neither is looked for further, as that
// loader does. Null on failure, with the system's last error.
HMODULE LoadFromOwnFolder(const StringBase<wchar>& path);

// What the failure `error` of loading the module at `path` tells beyond the system's text:
// for a missing module (ERROR_MOD_NOT_FOUND) whose file is there, that one of its imports is
// missing; for a missing function (ERROR_PROC_NOT_FOUND), that an import lacks a function the
// module needs. Null when it tells nothing more.
const char* LoadFailureCause(const StringBase<wchar>& path, DWORD error);

// The folder (without a trailing backslash) of the module that holds `address`, so that a
// module finds what it ships beside itself; empty when it cannot be told.
StringBase<wchar> ModuleFolderOf(const void* address);

// Full path of `fileName` in the system directory, so that a system library is never taken from
// the application's folder or the current directory; the empty text if the system directory
// cannot be read (loading that loads nothing).
StringBase<wchar> SystemLibraryPath(const char* fileName);

// Function pointer of the type the caller expects, from an untyped symbol address.
template <class Function>
Function SymbolAs(void* symbol) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(symbol));
}

}  // namespace tq::pql::osdep
