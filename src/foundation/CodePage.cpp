// Code-page conversion over MultiByteToWideChar and WideCharToMultiByte.
#include "foundation/CodePage.h"

#include <cstring>
#include <vector>

#include "foundation/Exceptions.h"
#include "foundation/Win32.h"

namespace tq::pql::osdep {

namespace {

// Result of a conversion call: 0 is a failure that carries the system's error.
std::uint32_t Checked(int result) {
    if (result == 0) {
        TQ_THROW(WinError());
    }
    return static_cast<std::uint32_t>(result);
}

// A range length as the system's signed count; a negative count would mean "up to a zero
// unit" to the system, so lengths beyond its range are refused.
int Count(std::ptrdiff_t n) {
    if (n < 0 || n > 0x7FFFFFFF) {
        TQ_THROW(exception::OutOfRange());
    }
    return static_cast<int>(n);
}

// The capacity of an output range. The system reads a capacity of 0 as a request for the
// length alone, so an empty output for a non-empty input is refused here as too small.
int OutputCapacity(std::ptrdiff_t capacity) {
    if (capacity == 0) {
        TQ_THROW(WinError(ERROR_INSUFFICIENT_BUFFER));
    }
    return Count(capacity);
}

}  // namespace

std::uint32_t CodePageIdOf(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return CP_ACP;
    }
    if (std::strcmp(name, "US-ASCII") == 0) {
        return 20127;
    }
    if (std::strcmp(name, "cp932") == 0) {
        return 932;
    }
    TQ_THROW(exception::InvalidLocale());
}

std::uint32_t AnsiToWide(const char* first, const char* last, const char* codePage) {
    const std::uint32_t id = CodePageIdOf(codePage);
    if (first == last) {
        return 0;
    }
    return Checked(MultiByteToWideChar(id, 0, first, Count(last - first), nullptr, 0));
}

std::uint32_t AnsiToWide(const char* first, const char* last, const char* codePage, wchar* out, wchar*& outEnd) {
    const std::uint32_t id = CodePageIdOf(codePage);
    if (first == last) {
        outEnd = out;
        return 0;
    }
    const std::uint32_t n = Checked(MultiByteToWideChar(
        id, 0, first, Count(last - first), reinterpret_cast<SystemWideChar*>(out), OutputCapacity(outEnd - out)));
    outEnd = out + n;
    return n;
}

std::uint32_t WideToAnsi(const wchar* first, const wchar* last, const char* codePage) {
    const std::uint32_t id = CodePageIdOf(codePage);
    if (first == last) {
        return 0;
    }
    return Checked(WideCharToMultiByte(id, 0, reinterpret_cast<const SystemWideChar*>(first), Count(last - first),
                                       nullptr, 0, nullptr, nullptr));
}

std::uint32_t WideToAnsi(const wchar* first, const wchar* last, const char* codePage, char* out, char*& outEnd) {
    const std::uint32_t id = CodePageIdOf(codePage);
    if (first == last) {
        outEnd = out;
        return 0;
    }
    const std::uint32_t n =
        Checked(WideCharToMultiByte(id, 0, reinterpret_cast<const SystemWideChar*>(first), Count(last - first), out,
                                    OutputCapacity(outEnd - out), nullptr, nullptr));
    outEnd = out + n;
    return n;
}

// WC_NO_BEST_FIT_CHARS and the used-default flag are not accepted for UTF-8, where every
// character has its exact form anyway.
bool WideToAnsiExact(const StringBase<wchar>& text, StringBase<char>& out) {
    out = StringBase<char>();
    if (text.IsEmpty()) return true;
    const auto* wide = reinterpret_cast<const SystemWideChar*>(text.CStr());
    const int length = Count(text.Size());
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const int size = WideCharToMultiByte(CP_ACP, flags, wide, length, nullptr, 0, nullptr, usedDefaultOut);
    if (size <= 0 || usedDefault) return false;
    std::vector<char> bytes(static_cast<std::size_t>(size));
    if (WideCharToMultiByte(CP_ACP, flags, wide, length, bytes.data(), size, nullptr, usedDefaultOut) != size ||
        usedDefault) {
        return false;
    }
    out = StringBase<char>(bytes.data(), static_cast<std::uint32_t>(size));
    return true;
}

}  // namespace tq::pql::osdep
