/*
 * Opens a key below the maker's prefix and reads strings from it. The constructor turns the
 * selector into a root and an access mask, and `key_` then owns the handle that QueryString uses.
 * A failed open throws, so a constructed RegKey holds an open key.
 */
#include "osdep/RegKey.h"

#include <vector>

#include "foundation/Exceptions.h"
#include "osdep/WideText.h"

namespace tq::pql::osdep {

namespace {

constexpr REGSAM ReadAccess = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;  // 0x20009
const char MakerPrefix[] = "Software\\Corvane\\";

}  // namespace

HKEY RegKey::RootKey(RegRoot root) {
    switch (root) {
    case CurrentUser: return HKEY_CURRENT_USER;
    case LocalMachine:
    case LocalMachine32:
    case LocalMachine64: return HKEY_LOCAL_MACHINE;
    case ClassesRoot: return HKEY_CLASSES_ROOT;
    case Users: return HKEY_USERS;
    }
    return nullptr;
}

REGSAM RegKey::AccessMask(RegRoot root) {
    if (root == LocalMachine32) return ReadAccess | KEY_WOW64_32KEY;
    if (root == LocalMachine64) return ReadAccess | KEY_WOW64_64KEY;
    return ReadAccess;
}

RegKey::RegKey(RegRoot selector, const StringBase<wchar>& subKey) : root_(RootKey(selector)) {
    const StringBase<wchar> path = WideFromAscii(MakerPrefix) + subKey;
    const LONG result = RegOpenKeyExW(root_, AsSystemText(path), 0, AccessMask(selector), key_.Put());
    if (result != ERROR_SUCCESS) {
        // A failed open hands out no key: whatever the system left in the cell is not closed.
        static_cast<void>(key_.Release());
        TQ_THROW(WinError(static_cast<std::int32_t>(result)));
    }
}

StringBase<wchar> RegKey::QueryString(const StringBase<wchar>& name) const {
    DWORD size = 0;
    LONG result = RegQueryValueExW(key_.Get(), AsSystemText(name), nullptr, nullptr, nullptr, &size);
    if (result != ERROR_SUCCESS) {
        TQ_THROW(WinError(static_cast<std::int32_t>(result)));
    }
    const DWORD units = size / 2;
    // The extra zero unit ends a value stored without a terminator: 6 bytes give 3 units and a
    // buffer of 4.
    std::vector<wchar> buffer(static_cast<std::size_t>(units) + 1, 0);
    DWORD type = 0;
    DWORD readSize = size;
    // The buffer was sized by the first call; if the value has grown since, the system returns
    // ERROR_MORE_DATA and the read throws instead of cutting it short.
    result = RegQueryValueExW(key_.Get(), AsSystemText(name), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                              &readSize);
    if (result != ERROR_SUCCESS) {
        TQ_THROW(WinError(static_cast<std::int32_t>(result)));
    }
    // An odd size spills into the extra unit: 7 bytes give 3 units, and the last byte lands in
    // buffer[3], which must be zero again.
    buffer[units] = 0;
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        TQ_THROW(exception::InvalidOperation());
    }
    return StringBase<wchar>(buffer.data());
}

}  // namespace tq::pql::osdep
