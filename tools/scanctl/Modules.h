// Paths of modules and files, and the owner of a file handle; why a module does not load is the
// host library's (Host.h).
#pragma once

#include <memory>
#include <string>

#include <windows.h>

#include "Host.h"

namespace scanctl {

struct CloseFile {
    void operator()(void* handle) const { CloseHandle(handle); }
};
// An open file: CreateFileW's handle, or null for INVALID_HANDLE_VALUE.
using FileHandle = std::unique_ptr<void, CloseFile>;
inline FileHandle OwnFile(HANDLE handle) { return FileHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// The full path of `path`, resolved against the current folder.
std::wstring FullPath(const std::wstring& path);
std::string Narrow(const std::wstring& text);

}  // namespace scanctl
