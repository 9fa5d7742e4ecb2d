// Read-only access to one key of this machine's registry below the maker's prefix
// "Software\Corvane\". All registry reads of the library go through RegKey; nothing is written.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"
#include "foundation/UniqueResource.h"
#include "foundation/Win32.h"

namespace tq::pql::osdep {

// Root key and view of a RegKey. Any other value selects no root key, so opening fails.
enum RegRoot : std::uint32_t {
    CurrentUser = 0,     // HKEY_CURRENT_USER
    LocalMachine = 1,    // HKEY_LOCAL_MACHINE, the process's own view
    ClassesRoot = 2,     // HKEY_CLASSES_ROOT
    Users = 3,           // HKEY_USERS
    LocalMachine32 = 4,  // HKEY_LOCAL_MACHINE, 32-bit view (KEY_WOW64_32KEY)
    LocalMachine64 = 5,  // HKEY_LOCAL_MACHINE, 64-bit view (KEY_WOW64_64KEY)
};

// HKEY_LOCAL_MACHINE in the view that the i686 library reads by default, its own: the 32-bit
// view, which the x64 library names explicitly so that both read the same values.
constexpr RegRoot LocalMachineOfI686 = sizeof(void*) == 8 ? LocalMachine32 : LocalMachine;

// Owner of an open registry key.
struct RegKeyPolicy {
    using Handle = HKEY;
    static constexpr Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle key) noexcept { RegCloseKey(key); }
};
using UniqueRegKey = UniqueResource<RegKeyPolicy>;

class RegKey {
public:
    // Opens "Software\Corvane\" + subKey below the selected root for reading; throws WinError
    // with the system's error number when the key cannot be opened.
    RegKey(RegRoot root, const StringBase<wchar>& subKey);
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // The REG_SZ or REG_EXPAND_SZ value `name` up to its first terminator; REG_EXPAND_SZ is not
    // expanded. A registry failure throws WinError, a value of another type InvalidOperation.
    StringBase<wchar> QueryString(const StringBase<wchar>& name) const;

    // Root key of a selector (null for an unknown one), and the access mask the key is opened
    // with: READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS plus the selector's view bit.
    static HKEY RootKey(RegRoot root);
    static REGSAM AccessMask(RegRoot root);

private:
    HKEY root_;
    UniqueRegKey key_;
};

}  // namespace tq::pql::osdep
