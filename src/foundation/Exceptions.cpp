// Texts, codes and system messages of the exception hierarchy.
#include "foundation/Exceptions.h"

#include <new>

#include "foundation/UniqueResource.h"
#include "foundation/Win32.h"

namespace tq::pql::exception {

namespace {

// Prefix followed by the whole detail.
StringBase<char> Prefixed(const char* prefix, const StringBase<char>& detail) {
    // The whole text is put together here, during construction, so that the noexcept what() of the
    // classes with a detail only has to return a pointer and has nothing left that could fail.
    StringBase<char> text(prefix);
    text.Append(detail);
    return text;
}

}  // namespace

const char* Exception::what() const noexcept { return "unspecified exception"; }
std::int32_t Exception::GetErrorCode() const noexcept { return -1; }

// Only the pointer is stored, not the characters, so `sourceFile` must outlive the exception and
// its copies; the __FILE__ literal that TQ_THROW passes does.
void Exception::SetThrowSite(const char* sourceFile, std::int32_t sourceLine) noexcept {
    file_ = sourceFile;
    line_ = sourceLine;
}

const char* OutOfRange::what() const noexcept { return "Out of range"; }
// The literal does not fit a signed 32-bit integer, so it is written unsigned and cast with its
// bits kept: 0x8ABC7007 comes back as -1967362041. Compare codes as 32-bit patterns, not by sign
// or size.
std::int32_t OutOfRange::GetErrorCode() const noexcept { return static_cast<std::int32_t>(0x8ABC7007u); }

OutOfRange2::OutOfRange2() : message_("Out of range: ") {}
OutOfRange2::OutOfRange2(const StringBase<char>& detail) : message_(Prefixed("Out of range: ", detail)) {}
// The pointer leads into this object's own message_, so it must not be used after the exception is
// gone.
const char* OutOfRange2::what() const noexcept { return message_.CStr(); }

const char* NotFound::what() const noexcept { return "Not found"; }
std::int32_t NotFound::GetErrorCode() const noexcept { return static_cast<std::int32_t>(0x8ABC700Au); }

NotFound2::NotFound2() : message_("Not found: ") {}
NotFound2::NotFound2(const StringBase<char>& detail) : message_(Prefixed("Not found: ", detail)) {}
const char* NotFound2::what() const noexcept { return message_.CStr(); }

const char* InvalidOperation::what() const noexcept { return "Invalid operation"; }
std::int32_t InvalidOperation::GetErrorCode() const noexcept { return static_cast<std::int32_t>(0x8ABC700Eu); }

InvalidOperation2::InvalidOperation2() : message_("Invalid operation: ") {}
InvalidOperation2::InvalidOperation2(const StringBase<char>& detail)
    : message_(Prefixed("Invalid operation: ", detail)) {}
const char* InvalidOperation2::what() const noexcept { return message_.CStr(); }

const char* InvalidArgument::what() const noexcept { return "Invalid argument(s)"; }
std::int32_t InvalidArgument::GetErrorCode() const noexcept { return static_cast<std::int32_t>(0x8ABC700Fu); }

const char* InitializationFailure::what() const noexcept { return "Initialization failed"; }
std::int32_t InitializationFailure::GetErrorCode() const noexcept { return static_cast<std::int32_t>(0x8ABC7010u); }

const char* BufferOverflow::what() const noexcept { return "Buffer overflowed"; }
std::int32_t BufferOverflow::GetErrorCode() const noexcept { return static_cast<std::int32_t>(0x8ABC7017u); }

const char* InvalidRefnum::what() const noexcept { return "The provided refnum is invalid"; }
std::int32_t InvalidRefnum::GetErrorCode() const noexcept { return static_cast<std::int32_t>(0x8ABC701Cu); }

// A handler for InvalidRefnum also catches this class, so a separate handler for NullRefnum has to
// come first.
const char* NullRefnum::what() const noexcept { return "A null refnum was provided as input"; }
std::int32_t NullRefnum::GetErrorCode() const noexcept { return static_cast<std::int32_t>(0x8ABC701Du); }

const char* InvalidLocale::what() const noexcept { return "Invalid locale"; }
std::int32_t InvalidLocale::GetErrorCode() const noexcept { return static_cast<std::int32_t>(0x8ABC7024u); }

const char* InvalidSequence::what() const noexcept { return "Invalid UTF8 encoding sequence"; }
std::int32_t InvalidSequence::GetErrorCode() const noexcept { return static_cast<std::int32_t>(0x8ABC7030u); }

const char* UnableToConvert::what() const noexcept { return "Unable to convert."; }
std::int32_t UnableToConvert::GetErrorCode() const noexcept { return static_cast<std::int32_t>(0x8ABC7034u); }

std::int32_t ErrorCodeFromException(const std::exception& e) noexcept {
    // The call through the base is virtual, so a WinError for number 2 answers 7 here, not the
    // root's -1.
    if (const auto* ours = dynamic_cast<const Exception*>(&e)) {
        return ours->GetErrorCode();
    }
    // std::bad_alloc lies outside the hierarchy and needs its own test; its code equals the one
    // that MapWin32Error gives for 8 and 14.
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
        return 2;
    }
    return static_cast<std::int32_t>(0x80004005u);
}

}  // namespace tq::pql::exception

namespace tq::pql::osdep {

namespace {

// The library's code for a Win32 error number.
std::int32_t MapWin32Error(std::int32_t number) {
    // Several numbers share one code, so the mapping cannot be reversed; a caller that needs the
    // exact cause reads GetOSErrorCode().
    switch (number) {
    case 0: return 0;
    case 2:
    case 3:
    case 15: return 7;
    case 4: return 11;
    case 5: return static_cast<std::int32_t>(0x80070005u);
    case 6:
    case 87: return 1;
    case 8:
    case 14: return 2;
    case 11: return 23;
    case 16:
    case 19:
    case 32:
    case 33: return 8;
    case 20: return 37;
    case 23: return -508;
    case 38: return 4;
    case 39: return 9;
    case 80: return -98;
    default: return 42;
    }
}

// Owner of a buffer that FormatMessageA allocated.
struct LocalTextPolicy {
    using Handle = char*;
    static constexpr Handle Invalid() noexcept { return nullptr; }
    // FormatMessageA allocates this text with LocalAlloc, so it has to go back through LocalFree,
    // not delete or free.
    static void Close(Handle text) noexcept { LocalFree(text); }
};
using UniqueLocalText = UniqueResource<LocalTextPolicy>;

}  // namespace

bool SystemTextLength(const char* text, std::uint32_t length, std::uint32_t& kept) noexcept {
    // The scan is bounded by `length` and needs no terminator. For "Failed.\r\n" the carriage
    // return is at index 7, so kept becomes 6 and "Failed" remains. Later lines of a longer
    // message are dropped as well.
    for (std::uint32_t n = 0; n < length; ++n) {
        if (text[n] == '\r') {
            // Without the test for 0, n - 1 would wrap round to 0xFFFFFFFF.
            kept = n == 0 ? 0 : n - 1;
            return n != 0;
        }
    }
    kept = length;
    return true;
}

OSException::OSException() : message_("Unknown error") {}
OSException::OSException(const StringBase<char>& text, std::int32_t number) : message_(text), osErrorCode_(number) {}

const char* OSException::what() const noexcept { return message_.CStr(); }
std::int32_t OSException::GetErrorCode() const noexcept { return 42; }
std::int32_t OSException::GetOSErrorCode() const noexcept { return osErrorCode_; }

// The last error is read before anything else is built, so that no allocation can change it.
WinError::WinError() : WinError(static_cast<std::int32_t>(GetLastError())) {}

// The base constructor has already set "Unknown error", which stays if no system text is found.
// The number must be stored before LoadSystemText, which reads it back through GetOSErrorCode().
WinError::WinError(std::int32_t number) {
    SetOSErrorCode(number);
    LoadSystemText();
}

// The caller's text is kept as given, without asking the system, while the code is still mapped
// from `number`.
WinError::WinError(const StringBase<char>& text, std::int32_t number) : OSException(text, number) {}

std::int32_t WinError::GetErrorCode() const noexcept { return MapWin32Error(GetOSErrorCode()); }

void WinError::LoadSystemText() {
    UniqueLocalText buffer;
    // ALLOCATE_BUFFER makes the call write a new buffer's address through its text argument, hence
    // the cast of a char** below. IGNORE_INSERTS leaves placeholders such as %1 alone, since no
    // arguments are passed for them.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD length = FormatMessageA(flags, nullptr, static_cast<DWORD>(GetOSErrorCode()), 0,
                                        reinterpret_cast<char*>(buffer.Put()), 0, nullptr);
    // A number unknown to the system is not an error here: the exception keeps its number and the
    // default text.
    if (length == 0 || !buffer) {
        return;
    }
    std::uint32_t kept = 0;
    if (SystemTextLength(buffer.Get(), length, kept)) {
        SetMessage(StringBase<char>(buffer.Get(), kept));
    }
}

// This class derives from Exception directly, so handlers for OSException do not catch it and it
// carries no system error number.
const char* NotResolvedException::what() const noexcept { return "Not able to resolve the network name or address"; }

}  // namespace tq::pql::osdep
