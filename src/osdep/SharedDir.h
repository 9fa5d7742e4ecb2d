// The maker's shared directory (its paths follow the rules of osdep/PathRules.h).
#pragma once

#include "foundation/StringBase.h"
#include "osdep/PathRules.h"

namespace tq::pql::osdep {

// The shared directory: "TQSHAREDDIR" of HKLM\Software\Corvane\Common\Installer (32-bit view)
// exactly as stored; else "TQDIR" of that key joined with "Shared"; else the program-files
// folder joined with "Corvane\Shared". Throws NotFound2 ("Not found: Corvane Shared Directory")
// when none of them is available. Reads the registry on every call.
//
// A registry value is not used when it is not of a string type, cannot be read, or names a
// folder that RefusedDirectoryReason (osdep/PathRules.h) refuses (a UNC or device path, a ".."
// component); the lookup then goes on with the next source, and the trace says which value was
// ignored and why (an absent key or value goes unsaid). `source`, when given, receives a text
// that says where the folder came from (the value and the key, or the fallback), for the trace.
StringBase<wchar> GetTQSharedDir(const char** source = nullptr);

}  // namespace tq::pql::osdep
