// Code-page conversion over MultiByteToWideChar and WideCharToMultiByte.
#include "foundation/CodePage.h"

#include <cstring>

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

std::uint32_t _GetCodePageID(const char* name) {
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
    const std::uint32_t id = _GetCodePageID(codePage);
    if (first == last) {
        return 0;
    }
    return Checked(MultiByteToWideChar(id, 0, first, Count(last - first), nullptr, 0));
}

std::uint32_t AnsiToWide(const char* first, const char* last, const char* codePage, wchar* out, wchar*& outEnd) {
    const std::uint32_t id = _GetCodePageID(codePage);
    if (first == last) {
        outEnd = out;
        return 0;
    }
    const std::uint32_t n = Checked(MultiByteToWideChar(id, 0, first, Count(last - first),
                                                        reinterpret_cast<wchar_t*>(out), OutputCapacity(outEnd - out)));
    outEnd = out + n;
    return n;
}

std::uint32_t WideToAnsi(const wchar* first, const wchar* last, const char* codePage) {
    const std::uint32_t id = _GetCodePageID(codePage);
    if (first == last) {
        return 0;
    }
    return Checked(WideCharToMultiByte(id, 0, reinterpret_cast<const wchar_t*>(first), Count(last - first), nullptr, 0,
                                       nullptr, nullptr));
}

std::uint32_t WideToAnsi(const wchar* first, const wchar* last, const char* codePage, char* out, char*& outEnd) {
    const std::uint32_t id = _GetCodePageID(codePage);
    if (first == last) {
        outEnd = out;
        return 0;
    }
    const std::uint32_t n =
        Checked(WideCharToMultiByte(id, 0, reinterpret_cast<const wchar_t*>(first), Count(last - first), out,
                                    OutputCapacity(outEnd - out), nullptr, nullptr));
    outEnd = out + n;
    return n;
}

}  // namespace tq::pql::osdep
