// Test support: building and printing the library's strings in tests.
//
//     const StringBase<wchar> name = qv::test::Wide(u"LocalHost");
//     EXPECT_EQ(name, qv::test::Wide(u"LocalHost"));   // prints both texts on failure
//     EXPECT_EQ(qv::test::ToUtf8(name), "LocalHost");
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "foundation/StringBase.h"

namespace qv::test {

// A wide string from a UTF-16 literal (zero units inside need the counted form).
inline tq::pql::StringBase<tq::pql::wchar> Wide(const char16_t* text) {
    return tq::pql::StringBase<tq::pql::wchar>(reinterpret_cast<const tq::pql::wchar*>(text));
}
inline tq::pql::StringBase<tq::pql::wchar> Wide(const char16_t* text, std::uint32_t count) {
    return tq::pql::StringBase<tq::pql::wchar>(reinterpret_cast<const tq::pql::wchar*>(text), count);
}
inline const tq::pql::wchar* WidePtr(const char16_t* text) { return reinterpret_cast<const tq::pql::wchar*>(text); }

// Appends the UTF-8 encoding of one code point.
inline void AppendUtf8(std::uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-8 form of a wide text, for readable expectations and messages.
inline std::string ToUtf8(const tq::pql::wchar* text, std::uint32_t count) {
    std::string out;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(c, out);
    }
    return out;
}
inline std::string ToUtf8(const tq::pql::StringBase<tq::pql::wchar>& text) { return ToUtf8(text.CStr(), text.Size()); }
inline std::string ToStd(const tq::pql::StringBase<char>& text) { return std::string(text.CStr(), text.Size()); }

}  // namespace qv::test

namespace tq::pql {

// GoogleTest prints strings of the library through these (found by argument-dependent lookup).
inline void PrintTo(const StringBase<char>& text, std::ostream* os) {
    *os << '"' << qv::test::ToStd(text) << "\" (size " << text.Size() << ')';
}
inline void PrintTo(const StringBase<wchar>& text, std::ostream* os) {
    *os << "u\"" << qv::test::ToUtf8(text) << "\" (size " << text.Size() << ')';
}

}  // namespace tq::pql
