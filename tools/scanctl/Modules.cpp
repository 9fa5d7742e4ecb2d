#include "Modules.h"

#include <windows.h>

#include "ScanCtl.h"

namespace scanctl {

// wchar_t and char16_t are both UTF-16 units on Windows, so the units are copied one by one before
// the conversion.
std::string Narrow(const std::wstring& text) { return Utf8(std::u16string(text.begin(), text.end())); }

// Also folds "..\\bin" into a plain path. The file need not exist; if the result does not fit, the
// path comes back unchanged.
std::wstring FullPath(const std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : path;
}

}  // namespace scanctl
