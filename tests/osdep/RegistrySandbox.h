// Registry fixture: writes values below HKEY_LOCAL_MACHINE\Software\Corvane in a chosen view
// (KEY_WOW64_32KEY or KEY_WOW64_64KEY) and undoes every change at the end of its scope: keys it
// created are deleted with their contents, values it replaced get their old data back.
#pragma once

#include <string>
#include <vector>

#include "foundation/Win32.h"

namespace qv::test {

class RegistrySandbox {
public:
    RegistrySandbox() = default;
    ~RegistrySandbox();
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    // `subKey` is relative to Software\Corvane.
    void SetString(REGSAM view, const std::wstring& subKey, const std::wstring& name, const std::wstring& text,
                   DWORD type = REG_SZ);
    void SetDword(REGSAM view, const std::wstring& subKey, const std::wstring& name, DWORD value);

private:
    struct CreatedKey {
        REGSAM view;
        std::wstring parent;
        std::wstring child;
    };
    struct SavedValue {
        REGSAM view;
        std::wstring key;
        std::wstring name;
        bool existed;
        DWORD type;
        std::vector<BYTE> data;
    };

    void SetValue(REGSAM view, const std::wstring& subKey, const std::wstring& name, DWORD type, const void* data,
                  DWORD size);
    void NoteCreatedKeys(REGSAM view, const std::wstring& fullPath);

    std::vector<CreatedKey> createdKeys;
    std::vector<SavedValue> savedValues;
};

}  // namespace qv::test
