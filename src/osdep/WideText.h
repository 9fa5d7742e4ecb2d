// Wide text from ASCII literals, for the fixed names and path parts this layer uses.
#pragma once

#include "foundation/StringBase.h"

namespace tq::pql::osdep {

// Widens each byte of a 7-bit ASCII text to one UTF-16 unit (no code-page conversion needed).
inline StringBase<wchar> WideFromAscii(const char* ascii) {
    StringBase<wchar> result;
    for (; ascii != nullptr && *ascii != '\0'; ++ascii) {
        result.Append(1, static_cast<wchar>(static_cast<unsigned char>(*ascii)));
    }
    return result;
}

// The UTF-16 text as the system's wide-character pointer type (both are 16-bit units).
inline const wchar_t* AsSystemText(const StringBase<wchar>& text) {
    return reinterpret_cast<const wchar_t*>(text.CStr());
}

}  // namespace tq::pql::osdep
