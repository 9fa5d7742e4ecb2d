/*
 * Writes registry values below one fixed root key and records beforehand what is needed to undo
 * each write. SetString and SetDword both go through SetValue, which notes the topmost missing
 * key, creates the path, saves the old value and then stores the new one. The destructor replays
 * both records backwards: values are put back first, then the trees the sandbox created are
 * deleted.
 */
#include "RegistrySandbox.h"

#include <stdexcept>

namespace qv::test {

namespace {

const std::wstring Root = L"Software\\Corvane";

bool KeyExists(REGSAM view, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void DeleteTree(REGSAM view, const std::wstring& parent, const std::wstring& child) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return;
    RegDeleteTreeW(key, child.c_str());
    RegCloseKey(key);
}

}  // namespace

RegistrySandbox::~RegistrySandbox() {
    // Newest first matters when one value was written twice: the later record holds the sandbox's
    // own earlier data, so the oldest record, with the original state, has to be applied last.
    for (auto it = savedValues.rbegin(); it != savedValues.rend(); ++it) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, it->key.c_str(), 0, KEY_ALL_ACCESS | it->view, &key) != ERROR_SUCCESS) {
            continue;
        }
        if (it->existed) {
            RegSetValueExW(key, it->name.c_str(), 0, it->type, it->data.data(), static_cast<DWORD>(it->data.size()));
        } else {
            RegDeleteValueW(key, it->name.c_str());
        }
        RegCloseKey(key);
    }
    for (auto it = createdKeys.rbegin(); it != createdKeys.rend(); ++it) DeleteTree(it->view, it->parent, it->child);
}

void RegistrySandbox::NoteCreatedKeys(REGSAM view, const std::wstring& fullPath) {
    std::wstring::size_type pos = 0;
    while (true) {
        // Prefixes grow by one key per round. If just Software exists and the path is
        // Software\Corvane\Common, the second round finds Software\Corvane missing and records
        // parent Software, child Corvane. Deeper keys need no record because RegDeleteTreeW
        // removes them too.
        pos = fullPath.find(L'\\', pos + 1);
        const std::wstring prefix = fullPath.substr(0, pos);
        if (!KeyExists(view, prefix)) {
            const std::wstring::size_type cut = prefix.rfind(L'\\');
            createdKeys.push_back(CreatedKey{view, prefix.substr(0, cut), prefix.substr(cut + 1)});
            return;
        }
        if (pos == std::wstring::npos) return;
    }
}

void RegistrySandbox::SetValue(REGSAM view, const std::wstring& subKey, const std::wstring& name, DWORD type,
                               const void* data, DWORD size) {
    const std::wstring path = Root + L"\\" + subKey;
    // Has to run before RegCreateKeyExW, which creates all missing keys of the path and would
    // leave nothing to detect.
    NoteCreatedKeys(view, path);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create the test registry key");
    }
    SavedValue saved{view, path, name, false, 0, {}};
    DWORD oldSize = 0;
    // This query passes no buffer and fetches the type and size; the second one reads the bytes.
    // For an absent value `existed` stays false, which tells the destructor to delete it.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &saved.type, nullptr, &oldSize) == ERROR_SUCCESS) {
        saved.existed = true;
        saved.data.resize(oldSize);
        RegQueryValueExW(key, name.c_str(), nullptr, &saved.type, saved.data.data(), &oldSize);
    }
    savedValues.push_back(saved);
    const LONG result = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) throw std::runtime_error("cannot set the test registry value");
}

void RegistrySandbox::SetString(REGSAM view, const std::wstring& subKey, const std::wstring& name,
                                const std::wstring& text, DWORD type) {
    // The size is in bytes and counts the terminator: "x" is stored as 4 bytes. Using size() also
    // keeps characters behind an inner zero.
    SetValue(view, subKey, name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void RegistrySandbox::SetDword(REGSAM view, const std::wstring& subKey, const std::wstring& name, DWORD value) {
    SetValue(view, subKey, name, REG_DWORD, &value, sizeof value);
}

}  // namespace qv::test
