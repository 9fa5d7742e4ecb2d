// The one place where the portable core of the library meets the operating system.
// Everything in foundation/ (but the host binding), config/, and the IP address type and the
// settings-file reader of osdep/ include this header instead of the system headers, so that a
// native build of that code needs only a small stand-in for the functions it uses.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

namespace tq::pql {

// The UTF-16 unit as the system's wide functions declare it (wchar_t here). The library's own
// unit, wchar, reaches those functions as this type, so that a native stand-in of this header
// can declare them on a 16-bit type of its own.
using SystemWideChar = WCHAR;

}  // namespace tq::pql
