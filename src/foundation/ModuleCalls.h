// The module-loading functions of the system, as one table that tests may replace: loading a
// library, looking up its exports, releasing it, finding a module already loaded and its file
// name. The run-time loaders of the library (shared libraries, the deployment framework, the
// host binding) call them only through this table. Every entry always holds a callable
// function; the defaults are the system's own. Tests swap the table with ScopedModuleCalls and
// never while other threads run.
#pragma once

#include "foundation/ScopedTable.h"
#include "foundation/UniqueResource.h"
#include "foundation/Win32.h"

namespace tq::pql {

using LoadLibraryExFunction = HMODULE(WINAPI*)(const wchar_t* path, HANDLE reserved, DWORD flags);
using GetProcAddressFunction = FARPROC(WINAPI*)(HMODULE module, const char* name);
using FreeLibraryFunction = BOOL(WINAPI*)(HMODULE module);
using GetModuleHandleAFunction = HMODULE(WINAPI*)(const char* name);
using GetModuleFileNameAFunction = DWORD(WINAPI*)(HMODULE module, char* path, DWORD size);

struct ModuleCalls {
    LoadLibraryExFunction loadLibraryEx = &LoadLibraryExW;
    GetProcAddressFunction getProcAddress = &GetProcAddress;
    FreeLibraryFunction freeLibrary = &FreeLibrary;
    // A module already loaded, by name (null: the executable); never loads one.
    GetModuleHandleAFunction getModuleHandleA = &GetModuleHandleA;
    GetModuleFileNameAFunction getModuleFileNameA = &GetModuleFileNameA;
};

// The process-wide table.
ModuleCalls& GetModuleCalls();

using ScopedModuleCalls = ScopedTable<ModuleCalls, &GetModuleCalls>;

// Owner of one module reference, released through the table.
struct ModulePolicy {
    using Handle = HMODULE;
    static constexpr Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle module) noexcept { GetModuleCalls().freeLibrary(module); }
};
using UniqueModule = UniqueResource<ModulePolicy>;

}  // namespace tq::pql
