// The path rules of the library. Paths are Windows paths with the backslash as the only
// separator.
#pragma once

#include "foundation/StringBase.h"

namespace tq::pql::osdep {

// `dir` and `name` joined with one backslash; `name` alone when it is absolute or `dir` is empty.
StringBase<char> JoinPath(const StringBase<char>& dir, const StringBase<char>& name);
StringBase<wchar> JoinPath(const StringBase<wchar>& dir, const StringBase<wchar>& name);

// A UNC path (\\server...) or a drive path of one or two letters (C:\x, AB:\x).
bool IsAbsolutePath(const StringBase<char>& text);
bool IsAbsolutePath(const StringBase<wchar>& text);

// Why `dir` may not name a folder that modules are loaded from, or null when it may: a device
// path (\\?\..., \\.\..., \??\...) reaches past the path rules, a UNC path (\\server\...)
// names another machine, and a ".." component (between backslashes or slashes, which the
// system takes for separators too) leaves the folder it names.
const char* RefusedDirectoryReason(const StringBase<wchar>& dir);

// The part after the last backslash (empty when the path ends with one); empty for a bare
// drive of one or two letters ("C:", "AB:").
StringBase<wchar> GetFileName(const StringBase<wchar>& path);

}  // namespace tq::pql::osdep
