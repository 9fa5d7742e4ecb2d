/*
 * Checks the exception classes through what a handler can see of them: text, error code, system
 * error number and throw site. Objects are first asked directly, then thrown through CaughtAs to
 * see which base classes catch them; later tests cover copies, the number mapping and texts of
 * WinError, and the codes given to standard exceptions. SystemText fetches and trims the system's
 * message independently, so the expected texts come from the running system, whatever its
 * language, and not from fixed strings.
 */
#include "foundation/Exceptions.h"

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Noncopyable.h"
#include "foundation/Win32.h"

namespace {

using namespace tq::pql::exception;
using tq::pql::osdep::NotResolvedException;
using tq::pql::osdep::OSException;
using tq::pql::osdep::WinError;

// The base of owners of unique resources: empty, no virtual operations, no copies.
struct NoncopyableOwner : tq::pql::Noncopyable {};
static_assert(!std::is_copy_constructible_v<NoncopyableOwner>);
static_assert(!std::is_copy_assignable_v<NoncopyableOwner>);
// Without virtual functions or data the base brings no table pointer into its owners, and as an
// empty base it need not add to their size.
static_assert(!std::is_polymorphic_v<tq::pql::Noncopyable>);
static_assert(std::is_empty_v<tq::pql::Noncopyable>);

// One expected row. The object is held by its base class, so the answers are read as a handler for
// Exception would read them. The pointer is shared because a vector copies its elements out of an
// initializer list, which a unique pointer would not allow.
struct TextAndCode {
    std::shared_ptr<Exception> exception;
    const char* what;
    std::int32_t code;
};

// A class that takes a detail puts its prefix and a colon before it and keeps the code of the
// plain class: OutOfRange and OutOfRange2 both answer -1967362041. An empty detail still leaves
// the colon and the space.
TEST(ExceptionsTest, EveryClassAnswersItsTextAndCode) {
    const std::vector<TextAndCode> rows = {
        {std::make_shared<Exception>(), "unspecified exception", -1},
        {std::make_shared<OutOfRange>(), "Out of range", -1967362041},
        {std::make_shared<OutOfRange2>("String offset out of range"), "Out of range: String offset out of range",
         -1967362041},
        {std::make_shared<NotFound>(), "Not found", -1967362038},
        {std::make_shared<NotFound2>("TQSHAREDDIR"), "Not found: TQSHAREDDIR", -1967362038},
        {std::make_shared<NotFound2>(""), "Not found: ", -1967362038},
        {std::make_shared<InvalidOperation>(), "Invalid operation", -1967362034},
        {std::make_shared<InvalidOperation2>("x"), "Invalid operation: x", -1967362034},
        {std::make_shared<InvalidArgument>(), "Invalid argument(s)", -1967362033},
        {std::make_shared<InitializationFailure>(), "Initialization failed", -1967362032},
        {std::make_shared<BufferOverflow>(), "Buffer overflowed", -1967362025},
        {std::make_shared<InvalidRefnum>(), "The provided refnum is invalid", -1967362020},
        {std::make_shared<NullRefnum>(), "A null refnum was provided as input", -1967362019},
        {std::make_shared<InvalidLocale>(), "Invalid locale", -1967362012},
        {std::make_shared<InvalidSequence>(), "Invalid UTF8 encoding sequence", -1967362000},
        {std::make_shared<UnableToConvert>(), "Unable to convert.", -1967361996},
        {std::make_shared<OSException>(), "Unknown error", 42},
        {std::make_shared<OSException>("disk on fire", 1234), "disk on fire", 42},
        {std::make_shared<WinError>("given text", 5), "given text", -2147024891},
        {std::make_shared<NotResolvedException>(), "Not able to resolve the network name or address", -1},
    };
    for (const TextAndCode& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_STREQ(row.exception->what(), row.what);
        EXPECT_EQ(row.exception->GetErrorCode(), row.code);
        EXPECT_EQ(row.exception->GetLine(), 0);
        EXPECT_EQ(row.exception->GetFile(), nullptr);
    }
}

// Built without a detail, these classes still end in the separator, which sets "Out of range: "
// apart from the "Out of range" of the plain class.
TEST(ExceptionsTest, DefaultDetailClassesAnswerTheBarePrefix) {
    EXPECT_STREQ(OutOfRange2().what(), "Out of range: ");
    EXPECT_STREQ(NotFound2().what(), "Not found: ");
    EXPECT_STREQ(InvalidOperation2().what(), "Invalid operation: ");
}

// The raw system number is kept apart from GetErrorCode: an OSException answers 42 there whatever
// its number, and a WinError answers a mapped code.
TEST(ExceptionsTest, OSExceptionKeepsItsNumber) {
    EXPECT_EQ(OSException().GetOSErrorCode(), 0);
    EXPECT_EQ(OSException("text", -7).GetOSErrorCode(), -7);
    EXPECT_EQ(WinError("text", 87).GetOSErrorCode(), 87);
}

// Throws `e` located and returns whether a handler for Base caught it.
template <class Base, class E>
bool CaughtAs(const E& e) {
    try {
        // A throw uses the static type of its operand, so E must be deduced as the concrete class.
        // Through a reference to Exception the object would be sliced and the test would prove
        // nothing about subclasses.
        TQ_THROW(e);
    } catch (const Base&) {
        return true;
    } catch (...) {
        // Turns a miss into false, so that an exception of an unrelated class does not escape and
        // end the test.
        return false;
    }
}

TEST(ExceptionsTest, HandlersOfBaseClassesCatchSubclasses) {
    EXPECT_TRUE(CaughtAs<InvalidRefnum>(NullRefnum()));
    EXPECT_TRUE(CaughtAs<OutOfRange>(OutOfRange2("d")));
    EXPECT_TRUE(CaughtAs<NotFound>(NotFound2("d")));
    EXPECT_TRUE(CaughtAs<InvalidOperation>(InvalidOperation2("d")));
    EXPECT_TRUE(CaughtAs<OSException>(WinError(2)));
    EXPECT_TRUE(CaughtAs<std::exception>(InvalidSequence()));
    // The relation runs one way only: a handler for the subclass must let the base class pass.
    EXPECT_FALSE(CaughtAs<NullRefnum>(InvalidRefnum()));
    EXPECT_FALSE(CaughtAs<OSException>(NotResolvedException()));

    // One lambda per class keeps the concrete type at the throw; a list of pointers to Exception
    // would lose it.
    const std::vector<std::function<bool()>> everything = {
        [] { return CaughtAs<Exception>(OutOfRange()); },
        [] { return CaughtAs<Exception>(OutOfRange2("d")); },
        [] { return CaughtAs<Exception>(NotFound()); },
        [] { return CaughtAs<Exception>(NotFound2("d")); },
        [] { return CaughtAs<Exception>(InvalidOperation()); },
        [] { return CaughtAs<Exception>(InvalidOperation2("d")); },
        [] { return CaughtAs<Exception>(InvalidArgument()); },
        [] { return CaughtAs<Exception>(InitializationFailure()); },
        [] { return CaughtAs<Exception>(BufferOverflow()); },
        [] { return CaughtAs<Exception>(InvalidRefnum()); },
        [] { return CaughtAs<Exception>(NullRefnum()); },
        [] { return CaughtAs<Exception>(InvalidLocale()); },
        [] { return CaughtAs<Exception>(InvalidSequence()); },
        [] { return CaughtAs<Exception>(UnableToConvert()); },
        [] { return CaughtAs<Exception>(OSException()); },
        [] { return CaughtAs<Exception>(WinError(5)); },
        [] { return CaughtAs<Exception>(NotResolvedException()); },
    };
    for (std::size_t i = 0; i < everything.size(); ++i) {
        EXPECT_TRUE(everything[i]()) << "class #" << i;
    }
}

TEST(ExceptionsTest, ThrowSiteRecordsFileAndLine) {
    // Declared outside the try block, so that the handler can still compare it.
    int line = 0;
    try {
        // clang-format off
        line = __LINE__; TQ_THROW(InvalidArgument());  // one line: the recorded line is this one
        // clang-format on
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetLine(), line);
        EXPECT_STREQ(e.GetFile(), __FILE__);
        // A result of 0 means the path starts with this text; an absolute path would have it
        // further in, or not at all.
        EXPECT_EQ(std::string(e.GetFile()).find("tests/foundation/ExceptionsTest.cpp"), 0u)
            << "the build makes source paths relative: " << e.GetFile();
    }
    EXPECT_NE(line, 0);
}

TEST(ExceptionsTest, SetLocationReturnsALocatedCopy) {
    const OutOfRange2 original("detail");
    const OutOfRange2 located = SetLocation(original, "some/unit.cpp", 77);
    EXPECT_EQ(located.GetLine(), 77);
    EXPECT_STREQ(located.GetFile(), "some/unit.cpp");
    EXPECT_STREQ(located.what(), "Out of range: detail");
    EXPECT_EQ(original.GetLine(), 0);
}

TEST(ExceptionsTest, CopyOwnsItsMessage) {
    auto source = std::make_unique<OutOfRange2>("String offset out of range");
    source->SetThrowSite("a.cpp", 3);
    const OutOfRange2 copy(*source);
    // Taken before the source is destroyed and used afterwards only as an address: the inequality
    // below compares pointers, not texts, and fails if the copy shares the source's buffer.
    const char* sourceText = source->what();
    source.reset();
    EXPECT_NE(copy.what(), sourceText);
    EXPECT_STREQ(copy.what(), "Out of range: String offset out of range");
    EXPECT_EQ(copy.GetLine(), 3);
    EXPECT_STREQ(copy.GetFile(), "a.cpp");

    auto winSource = std::make_unique<WinError>("system said no", 32);
    WinError winCopy(*winSource);
    // The source must be gone before the copy is read, or a message borrowed from it would go
    // unnoticed.
    winSource.reset();
    EXPECT_STREQ(winCopy.what(), "system said no");
    EXPECT_EQ(winCopy.GetOSErrorCode(), 32);
    EXPECT_EQ(winCopy.GetErrorCode(), 8);

    OutOfRange2 assigned("other");
    assigned = copy;
    EXPECT_STREQ(assigned.what(), copy.what());
}

// The system's text for a number, cut before the character that precedes the first carriage
// return; empty if the system has no text (or none before its line end).
std::string SystemText(DWORD number) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, which is why the address of this pointer is passed, cast to char*. The block has to be
    // released with LocalFree, after the text is copied.
    char* buffer = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, number, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    if (n == 0) {
        return std::string();
    }
    std::string text(buffer, n);
    LocalFree(buffer);
    const std::size_t cr = text.find('\r');
    // For "specified.\r\n" this drops the full stop as well as the line end. A carriage return at
    // index 0 needs its own case: 0 - 1 wraps to the largest size, and substr would return the
    // whole text.
    return cr == std::string::npos ? text : text.substr(0, cr == 0 ? 0 : cr - 1);
}

TEST(ExceptionsTest, SystemTextIsCutBeforeTheCharacterThatPrecedesTheLineEnd) {
    struct Case {
        std::string text;
        bool keeps;
        std::uint32_t kept;
    };
    // The cut does not look at what it removes: "No full stop" has 12 characters before its
    // carriage return and keeps 11, losing the "p". Only the first carriage return counts, so
    // "a.\r\nsecond line\r\n" keeps 1. Text without one is kept whole, and a carriage return at
    // the very start is the single case that answers false.
    const Case cases[] = {
        {"The system cannot find the file specified.\r\n", true, 41},
        {"No full stop\r\n", true, 11},
        {"a.\r\nsecond line\r\n", true, 1},
        {"X\r\n", true, 0},
        {"\r\n", false, 0},
        {"no line end", true, 11},
        {"", true, 0},
    };
    for (const Case& c : cases) {
        // A value that no row expects, so a call that leaves the length unset is noticed.
        std::uint32_t kept = 99;
        EXPECT_EQ(tq::pql::osdep::SystemTextLength(c.text.data(), static_cast<std::uint32_t>(c.text.size()), kept),
                  c.keeps)
            << c.text;
        EXPECT_EQ(kept, c.kept) << c.text;
    }
}

TEST(ExceptionsTest, WinErrorMapsWin32Numbers) {
    // Pairs of Win32 number and expected code. Several numbers may share a code, as 2, 3 and 15
    // do, and numbers without an entry of their own, such as 9999 or -1, get 42.
    const std::vector<std::pair<std::int32_t, std::int32_t>> table = {
        {0, 0},     {2, 7},  {3, 7},   {15, 7},   {4, 11},    {5, -2147024891}, {6, 1},    {87, 1},
        {8, 2},     {14, 2}, {11, 23}, {16, 8},   {19, 8},    {32, 8},          {33, 8},   {20, 37},
        {23, -508}, {38, 4}, {39, 9},  {80, -98}, {9999, 42}, {1, 42},          {122, 42}, {-1, 42},
    };
    for (const auto& [number, code] : table) {
        EXPECT_EQ(WinError("t", number).GetErrorCode(), code) << "Win32 error " << number;
        // The code must depend on the number alone, whether the text was given or fetched from the
        // system.
        EXPECT_EQ(WinError(number).GetErrorCode(), code) << "Win32 error " << number;
    }
}

TEST(ExceptionsTest, WinErrorCarriesTheSystemText) {
    const std::string fileNotFound = SystemText(ERROR_FILE_NOT_FOUND);
    // Without this, two empty texts could match and the comparison below would show nothing.
    ASSERT_FALSE(fileNotFound.empty());
    const WinError e(2);
    EXPECT_EQ(e.what(), fileNotFound);
    EXPECT_EQ(e.GetOSErrorCode(), 2);
    const std::string text = e.what();
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.back(), '.');

    EXPECT_EQ(std::string(WinError(ERROR_ACCESS_DENIED).what()), SystemText(ERROR_ACCESS_DENIED));
}

TEST(ExceptionsTest, WinErrorWithoutSystemTextKeepsUnknownError) {
    const std::int32_t unknown = 0x2FFFFFF0;
    // Guards the premise: the chosen number must have no message on this system.
    ASSERT_TRUE(SystemText(unknown).empty());
    const WinError e(unknown);
    EXPECT_STREQ(e.what(), "Unknown error");
    EXPECT_EQ(e.GetOSErrorCode(), unknown);
    EXPECT_EQ(e.GetErrorCode(), 42);
}

TEST(ExceptionsTest, WinErrorTakesTheLastError) {
    // WinError's default constructor picks up the thread's last error, so nothing may run between
    // these two statements that could set it anew.
    SetLastError(ERROR_ACCESS_DENIED);
    const WinError e;
    EXPECT_EQ(e.GetOSErrorCode(), 5);
    EXPECT_EQ(e.GetErrorCode(), -2147024891);
    EXPECT_EQ(std::string(e.what()), SystemText(ERROR_ACCESS_DENIED));
}

TEST(ExceptionsTest, ErrorCodeFromExceptionByKind) {
    EXPECT_EQ(ErrorCodeFromException(InvalidArgument()), -1967362033);
    EXPECT_EQ(ErrorCodeFromException(NullRefnum()), -1967362019);
    EXPECT_EQ(ErrorCodeFromException(WinError("t", 2)), 7);
    EXPECT_EQ(ErrorCodeFromException(Exception()), -1);
    // Running out of memory has its own code, the same 2 that WinError gives for 8 and 14. Other
    // standard exceptions share one general code, which differs from the -1 of a plain Exception.
    EXPECT_EQ(ErrorCodeFromException(std::bad_alloc()), 2);
    EXPECT_EQ(ErrorCodeFromException(std::runtime_error("x")), -2147467259);
    EXPECT_EQ(ErrorCodeFromException(std::exception()), -2147467259);
}

}  // namespace
