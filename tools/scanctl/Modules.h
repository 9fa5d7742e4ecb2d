// Why a module does not load: the system's text of an error, and which DLL that a module
// imports (directly or through another) is missing.
#pragma once

#include <string>

#include <windows.h>

namespace scanctl {

// "error 126: <the system's text>", without the text's line end.
std::string SystemError(DWORD code);
// "cannot load PATH (error N: text)", and for a missing module (error 126) the import that was
// not found: "; it imports a.dll, which imports b.dll, which is neither beside it nor in the
// system folder".
std::string LoadFailure(const std::wstring& path, DWORD error);
// The full path of `path`, resolved against the current folder.
std::wstring FullPath(const std::wstring& path);
std::string Narrow(const std::wstring& text);

}  // namespace scanctl
