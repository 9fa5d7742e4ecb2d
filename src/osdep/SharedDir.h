// The maker's shared directory and the path rules of the library. Paths are Windows paths with
// the backslash as the only separator.
#pragma once

#include "foundation/StringBase.h"

namespace tq::pql::osdep {

// The shared directory: "TQSHAREDDIR" of HKLM\Software\Corvane\Common\Installer (32-bit view)
// exactly as stored; else "TQDIR" of that key joined with "Shared"; else the program-files
// folder joined with "Corvane\Shared". Throws NotFound2 ("Not found: Corvane Shared Directory")
// when none of them is available. Reads the registry on every call.
StringBase<wchar> GetTQSharedDir();

// `dir` and `name` joined with one backslash; `name` alone when it is absolute or `dir` is empty.
StringBase<char> JoinPath(const StringBase<char>& dir, const StringBase<char>& name);
StringBase<wchar> JoinPath(const StringBase<wchar>& dir, const StringBase<wchar>& name);

// A UNC path (\\server...) or a drive path of one or two letters (C:\x, AB:\x).
bool IsAbsolutePath(const StringBase<char>& text);
bool IsAbsolutePath(const StringBase<wchar>& text);

// The part after the last backslash (empty when the path ends with one); empty for a bare
// drive of one or two letters ("C:", "AB:").
StringBase<wchar> GetFileName(const StringBase<wchar>& path);

}  // namespace tq::pql::osdep
