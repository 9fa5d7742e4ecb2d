// Parsing of scanctl's input: UTF-8 and UTF-16 text, numbers, forced values, words of a line,
// files; and the names of statuses.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>

#include "Output.h"
#include "ScanCtl.h"
#include "Modules.h"

namespace scanctl {

// Turns raw text and files into typed values, and throws UsageError for input it cannot accept.
// ReadFileBytes loads a file, TextLines cuts its bytes into lines and SplitWords cuts one line
// into words. The number parsers share ParseMagnitude, ParseReal and Malformed, and ParseValue
// builds on them to produce the bytes of a value. The functions keep no state between calls. The
// StatusError constructor here fixes its message at construction and keeps the number for
// Status().
StatusError::StatusError(qv_status status) : std::runtime_error(StatusName(status)), status_(status) {}

std::u16string Utf16(const std::string& utf8) {
    // MultiByteToWideChar reports failure for a length of zero, so empty text must return before
    // the call.
    if (utf8.empty()) return {};
    // This call measures and also validates: the flag makes it fail on bad UTF-8, so the second
    // call can go without it.
    const int n =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) throw UsageError("text is not valid UTF-8: " + utf8);
    std::u16string text(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), reinterpret_cast<wchar_t*>(&text[0]),
                        n);
    return text;
}

std::string Utf8(const std::u16string& text) {
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    // No error flag is passed, so an unpaired surrogate becomes a replacement character; if the
    // conversion itself fails, the result is empty.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(text.size()), &utf8[0], n, nullptr, nullptr);
    return utf8;
}

namespace {

// Digits only, at most 32 bits of magnitude; false otherwise.
bool ParseMagnitude(const char* digits, std::uint64_t& value) {
    // No digits is an error, not zero; this also refuses a lone sign coming from ParseSigned.
    if (*digits == '\0') return false;
    value = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        // Checking after each digit keeps the next multiplication far below 64 bits, however long
        // the text is. 4294967295 passes; 4294967296 is refused at its last digit.
        if (value > 0xFFFFFFFFull) return false;
    }
    return true;
}

[[noreturn]] void Malformed(const std::string& text, const char* what, const char* kind) {
    throw UsageError("malformed " + std::string(what) + " '" + Printable(text) + "' (" + kind + ")");
}

// Copies the object as it lies in memory, so numbers come out in the controller's order only
// because the host is little-endian too.
std::vector<std::uint8_t> BytesOf(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

double ParseReal(const std::string& text, const char* kind) {
    // strtod would leave end at the terminator for empty text, which would then pass as 0.
    if (text.empty()) Malformed(text, "value", kind);
    char* end = nullptr;
    // strtod does not clear errno on success, so an old ERANGE would condemn a good number.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Text left over, such as the x in 1.5x, is refused, and isfinite rejects the inf and nan that
    // strtod accepts.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) Malformed(text, "value", kind);
    return value;
}

}  // namespace

std::uint32_t ParseUnsigned(const std::string& text, const char* what) {
    std::uint64_t value = 0;
    if (!ParseMagnitude(text.c_str(), value)) Malformed(text, what, "an unsigned 32-bit number");
    return static_cast<std::uint32_t>(value);
}

std::int32_t ParseSigned(const std::string& text, const char* what) {
    const bool negative = !text.empty() && text[0] == '-';
    const char* digits = text.c_str() + ((negative || (!text.empty() && text[0] == '+')) ? 1 : 0);
    std::uint64_t value = 0;
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    if (!ParseMagnitude(digits, value) || value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) {
        Malformed(text, what, "a signed 32-bit number");
    }
    // Negating in 64 bits avoids overflow for -2147483648, whose magnitude does not fit in 32
    // signed bits.
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

std::vector<std::uint8_t> ParseValue(const std::string& kind, const std::string& text) {
    if (kind == "--int32") {
        const std::int32_t v = ParseSigned(text, "value");
        return BytesOf(&v, sizeof v);
    }
    if (kind == "--uint32") {
        const std::uint32_t v = ParseUnsigned(text, "value");
        return BytesOf(&v, sizeof v);
    }
    if (kind == "--float") {
        const double d = ParseReal(text, "a 32-bit floating-point number");
        // The limit is the largest finite float. It is tested before the cast, which is undefined
        // for values beyond the range, such as 1e39.
        if (std::fabs(d) > 3.4028234663852886e38) Malformed(text, "value", "a 32-bit floating-point number");
        const float v = static_cast<float>(d);
        return BytesOf(&v, sizeof v);
    }
    if (kind == "--double") {
        const double v = ParseReal(text, "a 64-bit floating-point number");
        return BytesOf(&v, sizeof v);
    }
    if (kind == "--bool") {
        if (text == "true" || text == "1") return {1};
        if (text == "false" || text == "0") return {0};
        Malformed(text, "value", "true, false, 1 or 0");
    }
    if (kind == "--hex") {
        if (text.empty() || text.size() % 2 != 0) Malformed(text, "value", "pairs of hexadecimal digits");
        std::vector<std::uint8_t> bytes;
        // Bytes keep the order in which they are written, with no swapping: 0A1B gives 0x0A, then
        // 0x1B. Separators and a 0x prefix are refused.
        for (std::size_t i = 0; i < text.size(); i += 2) {
            const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
            if (high < 0 || low < 0) Malformed(text, "value", "pairs of hexadecimal digits");
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        return bytes;
    }
    throw UsageError("unknown value kind '" + kind + "' (--int32, --uint32, --float, --double, --bool or --hex)");
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == '"') {
            // Setting inWord here makes "" an empty word instead of nothing. A quote may also open
            // inside a word: a"b c"d is the single word ab cd.
            quoted = inWord = true;
        } else if (c == '#') {
            // A # ends the line even in the middle of a word: abc#x yields abc.
            break;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) throw UsageError("unterminated quotation mark");
    // The last word has no separator after it to push it.
    if (inWord) words.push_back(word);
    return words;
}

std::vector<std::string> TextLines(const std::vector<std::uint8_t>& bytes) {
    // There is at least one line, even for an empty file, and text ending in a line feed yields a
    // final empty line.
    std::vector<std::string> lines(1);
    const bool marked = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    for (std::size_t i = marked ? 3 : 0; i < bytes.size(); ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += static_cast<char>(byte);
        }
    }
    return lines;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    const std::u16string wide = Utf16(path);
    const FileHandle file =
        OwnFile(CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw UsageError("cannot open '" + path + "'");
    std::vector<std::uint8_t> bytes;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file.get(), &size) && size.QuadPart <= 0x4000000;  // 64 MiB is plenty for a document
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD read = 0;
        ok = bytes.empty() || (ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                               read == bytes.size());
    }
    if (!ok) throw UsageError("cannot read '" + path + "'");
    return bytes;
}

}  // namespace scanctl
