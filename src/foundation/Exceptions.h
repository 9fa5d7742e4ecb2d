// The exception hierarchy that every layer throws, and the one way to raise it.
//
// Each class answers a fixed text through what() and a fixed 32-bit code through
// GetErrorCode(), and records the file and line of its throw site. The hierarchy is shared with
// the other modules of the process (the local engine libraries throw subclasses that only they
// define), so the class names and the order of the virtual operations are an interface between
// modules: destructor, what(), GetErrorCode(), then GetOSErrorCode() in OSException.
//
// Raise every exception with TQ_THROW(SomeClass(...)): it records the site through SetLocation
// and throws the located copy. std::bad_alloc is thrown plain.
#pragma once

#include <cstdint>
#include <exception>
#include <type_traits>

#include "foundation/StringBase.h"

namespace tq::pql::exception {

// Root of the hierarchy: "unspecified exception", code -1.
class Exception : public std::exception {
public:
    Exception() noexcept = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override = default;

    const char* what() const noexcept override;
    virtual std::int32_t GetErrorCode() const noexcept;

    // Source line of the throw site; 0 until set.
    std::int32_t GetLine() const noexcept { return line_; }
    // Source file of the throw site (static text relative to the source root); null until set.
    const char* GetFile() const noexcept { return file_; }
    void SetThrowSite(const char* sourceFile, std::int32_t sourceLine) noexcept;

private:
    std::int32_t line_ = 0;
    const char* file_ = nullptr;
};

// "Out of range", 0x8ABC7007.
class OutOfRange : public Exception {
public:
    OutOfRange() noexcept = default;
    const char* what() const noexcept override;
    std::int32_t GetErrorCode() const noexcept override;
};

// "Out of range: " followed by the detail; code of OutOfRange. A default-constructed object
// has an empty detail.
class OutOfRange2 : public OutOfRange {
public:
    OutOfRange2();
    explicit OutOfRange2(const StringBase<char>& detail);
    const char* what() const noexcept override;

private:
    StringBase<char> message_;
};

// "Not found", 0x8ABC700A.
class NotFound : public Exception {
public:
    NotFound() noexcept = default;
    const char* what() const noexcept override;
    std::int32_t GetErrorCode() const noexcept override;
};

// "Not found: " followed by the detail; code of NotFound.
class NotFound2 : public NotFound {
public:
    NotFound2();
    explicit NotFound2(const StringBase<char>& detail);
    const char* what() const noexcept override;

private:
    StringBase<char> message_;
};

// "Invalid operation", 0x8ABC700E.
class InvalidOperation : public Exception {
public:
    InvalidOperation() noexcept = default;
    const char* what() const noexcept override;
    std::int32_t GetErrorCode() const noexcept override;
};

// "Invalid operation: " followed by the detail; code of InvalidOperation.
class InvalidOperation2 : public InvalidOperation {
public:
    InvalidOperation2();
    explicit InvalidOperation2(const StringBase<char>& detail);
    const char* what() const noexcept override;

private:
    StringBase<char> message_;
};

// "Invalid argument(s)", 0x8ABC700F.
class InvalidArgument : public Exception {
public:
    InvalidArgument() noexcept = default;
    const char* what() const noexcept override;
    std::int32_t GetErrorCode() const noexcept override;
};

// "Initialization failed", 0x8ABC7010.
class InitializationFailure : public Exception {
public:
    InitializationFailure() noexcept = default;
    const char* what() const noexcept override;
    std::int32_t GetErrorCode() const noexcept override;
};

// "Buffer overflowed", 0x8ABC7017.
class BufferOverflow : public Exception {
public:
    BufferOverflow() noexcept = default;
    const char* what() const noexcept override;
    std::int32_t GetErrorCode() const noexcept override;
};

// "The provided refnum is invalid", 0x8ABC701C.
class InvalidRefnum : public Exception {
public:
    InvalidRefnum() noexcept = default;
    const char* what() const noexcept override;
    std::int32_t GetErrorCode() const noexcept override;
};

// "A null refnum was provided as input", 0x8ABC701D.
class NullRefnum : public InvalidRefnum {
public:
    NullRefnum() noexcept = default;
    const char* what() const noexcept override;
    std::int32_t GetErrorCode() const noexcept override;
};

// "Invalid locale", 0x8ABC7024.
class InvalidLocale : public Exception {
public:
    InvalidLocale() noexcept = default;
    const char* what() const noexcept override;
    std::int32_t GetErrorCode() const noexcept override;
};

// "Invalid UTF8 encoding sequence", 0x8ABC7030.
class InvalidSequence : public Exception {
public:
    InvalidSequence() noexcept = default;
    const char* what() const noexcept override;
    std::int32_t GetErrorCode() const noexcept override;
};

// "Unable to convert.", 0x8ABC7034.
class UnableToConvert : public Exception {
public:
    UnableToConvert() noexcept = default;
    const char* what() const noexcept override;
    std::int32_t GetErrorCode() const noexcept override;
};

// Returns a copy of `e` that records `file` and `line` as its throw site.
template <class E>
E SetLocation(E e, const char* file, std::int32_t line) {
    static_assert(std::is_base_of_v<Exception, E>, "SetLocation takes exceptions of the hierarchy");
    e.SetThrowSite(file, line);
    return e;
}

}  // namespace tq::pql::exception

namespace tq::pql::osdep {

// An operating-system failure with the system's error number and a text; code 42.
class OSException : public exception::Exception {
public:
    // "Unknown error", number 0.
    OSException();
    OSException(const StringBase<char>& text, std::int32_t number);

    const char* what() const noexcept override;
    std::int32_t GetErrorCode() const noexcept override;
    virtual std::int32_t GetOSErrorCode() const noexcept;

protected:
    void SetOSErrorCode(std::int32_t number) noexcept { osErrorCode_ = number; }
    void SetMessage(const StringBase<char>& text) { message_ = text; }

private:
    StringBase<char> message_;
    std::int32_t osErrorCode_ = 0;
};

// A Win32 error: the text is the system's (FormatMessageA, cut before the character that
// precedes the first carriage return); GetErrorCode() maps the Win32 number to the library's
// code (for example 2 -> 7, 5 -> 0x80070005, unknown numbers -> 42).
class WinError : public OSException {
public:
    // Number taken from GetLastError() now.
    WinError();
    explicit WinError(std::int32_t number);
    WinError(const StringBase<char>& text, std::int32_t number);

    std::int32_t GetErrorCode() const noexcept override;

private:
    void LoadSystemText();
};

// The part of a system message text (`length` characters) that a WinError keeps: everything
// before the character that precedes the first carriage return, so that the usual full stop and
// line end go, or the whole text when it has no carriage return. A text that starts with the
// carriage return has no character before it to cut: the result is false, and the WinError
// keeps "Unknown error".
bool SystemTextLength(const char* text, std::uint32_t length, std::uint32_t& kept) noexcept;

// "Not able to resolve the network name or address"; code inherited (-1).
class NotResolvedException : public exception::Exception {
public:
    NotResolvedException() noexcept = default;
    const char* what() const noexcept override;
};

}  // namespace tq::pql::osdep

namespace tq::pql::exception {

// The code of a caught exception: GetErrorCode() of any Exception (also one of a subclass that
// another module defines), 2 for std::bad_alloc, else 0x80004005. Never fails.
std::int32_t ErrorCodeFromException(const std::exception& e) noexcept;

}  // namespace tq::pql::exception

// Throws `expr` (an exception of the hierarchy) located at this source line.
#define TQ_THROW(expr) throw ::tq::pql::exception::SetLocation(expr, __FILE__, __LINE__)
