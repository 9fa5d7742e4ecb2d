// Owned, zero-terminated narrow and wide strings kept in task memory, and the case-insensitive
// comparisons built on the system collation.
//
// StringBase<char> holds 8-bit text (ANSI code page or UTF-8 bytes); StringBase<wchar> holds
// UTF-16 code units. The buffer always has one unit more than the capacity, for the terminator.
// Lengths, offsets and counts are unsigned 32-bit numbers of units.
//
// Only the two instantiations StringBase<char> and StringBase<wchar> exist; their bodies live
// in StringBase.cpp (so that this header stays free of the exception classes, which themselves
// hold a StringBase<char>).
//
// Failures: allocation failure throws std::bad_alloc and leaves the string as it was; length
// arithmetic that passes 32 bits throws exception::OutOfRange; offsets beyond the text throw
// exception::OutOfRange2 ("Out of range: String offset out of range"); conversion between the
// widths that the system refuses throws osdep::WinError.
#pragma once

#include <cstdint>
#include <type_traits>

namespace tq::pql {

// The UTF-16 code unit of the exported signatures; distinct from wchar_t.
using wchar = unsigned short;

template <class T>
class StringBase {
    static_assert(std::is_same_v<T, char> || std::is_same_v<T, wchar>, "StringBase exists for char and wchar only");

public:
    using Unit = T;
    // The unit type of the other width: the source of the converting constructors.
    using OtherUnit = std::conditional_t<std::is_same_v<T, char>, wchar, char>;

    // As a count: everything up to the end. As a result: nothing found.
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;

    // Empty string (a one-unit buffer holding 0).
    StringBase();
    // Copies up to the terminator; a null pointer gives the empty string.
    StringBase(const T* text);  // NOLINT: implicit on purpose, like a string literal
    // Copies exactly `count` units (zero units included).
    StringBase(const T* text, std::uint32_t count);
    // `count` copies of `unit`.
    StringBase(std::uint32_t count, T unit);
    // Copies the units first..last (last excluded). A template only so that a call such as
    // StringBase(p, 0) still means pointer and count.
    template <class P, class = std::enable_if_t<std::is_same_v<P, const T*> || std::is_same_v<P, T*>>>
    StringBase(P first, P last) : StringBase(first, static_cast<std::uint32_t>(last - first)) {}
    // Exact-size copy (capacity == size).
    StringBase(const StringBase& other);
    // Converted from the other width with the system ANSI code page; a null pointer gives the
    // empty string. Capacity == converted length.
    explicit StringBase(const StringBase<OtherUnit>& other);
    explicit StringBase(const OtherUnit* text);
    ~StringBase();

    // Assign(other.CStr(), other.Size()).
    StringBase& operator=(const StringBase& other);
    // Assign with the text's length; null means empty.
    StringBase& operator=(const T* text);
    // Converts into a new buffer, then frees the old one; null means empty.
    StringBase& operator=(const OtherUnit* text);

    // Replaces the text with `count` units at `text` (null: the empty text). The buffer is
    // reallocated to exactly count + 1 units when the capacity is below count or above twice
    // count; otherwise it is kept. A pointer equal to CStr() does nothing.
    void Assign(const T* text, std::uint32_t count);

    // Appends `count` units; a null pointer appends nothing. Growth doubles the needed length.
    // A text that lies inside this string's own buffer is read from its new place.
    void Append(const T* text, std::uint32_t count);
    void Append(const StringBase& other);
    // Appends a zero-terminated text; null appends nothing.
    void Append(const T* text);
    // Appends `count` copies of `unit`.
    void Append(std::uint32_t count, T unit);

    const T* CStr() const { return begin_; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(end_ - begin_); }
    bool IsEmpty() const { return end_ == begin_; }
    // Units the text may occupy without reallocation (the terminator's unit not counted).
    std::uint32_t Capacity() const { return static_cast<std::uint32_t>(limit_ - begin_); }

    // Unchecked access.
    T& operator[](std::uint32_t index) { return begin_[index]; }
    const T& operator[](std::uint32_t index) const { return begin_[index]; }

    // First index at or after `pos` holding `unit`; npos if none or pos >= Size().
    std::uint32_t Find(T unit, std::uint32_t pos = 0) const;
    // First index at or after `pos` where `other` occurs; npos if none, if pos >= Size() or if
    // `other` is empty.
    std::uint32_t Find(const StringBase& other, std::uint32_t pos = 0) const;
    // Last index at or before min(pos, Size() - 1) whose unit is in `set`; npos if none, if
    // the text or the set is empty.
    std::uint32_t FindLastOf(const StringBase& set, std::uint32_t pos = npos) const;
    // FindLastOf with a one-unit set.
    std::uint32_t ReverseFind(T unit, std::uint32_t pos = npos) const;
    // Last start index at or before min(pos, Size() - other.Size()) where `other` occurs; npos
    // if `other` is longer than the text or does not occur; an empty `other` gives
    // min(pos, Size()).
    std::uint32_t ReverseFind(const StringBase& other, std::uint32_t pos = npos) const;

    // The min(count, Size() - pos) units from `pos`; count npos means to the end.
    // pos > Size() throws OutOfRange2; pos + count above 0xFFFFFFFF (count not npos) throws
    // OutOfRange.
    StringBase Substring(std::uint32_t pos, std::uint32_t count = npos) const;
    // Removes min(count, Size() - pos) units at `pos`; pos > Size() throws OutOfRange2. With
    // `shrink` the reallocation rule of Assign is applied to the new length.
    void Erase(std::uint32_t pos, std::uint32_t count = npos, bool shrink = false);

    // Case-sensitive, unit by unit as unsigned numbers: the first difference decides; if one
    // text is a prefix of the other, the difference of the lengths.
    int Compare(const StringBase& other) const;
    // CompareNoCase of the two whole counted texts is 0 (zero units compare exactly).
    bool EqualsNoCase(const StringBase& other) const;
    // CompareNoCase of CStr() with a zero-terminated text is 0 (null: the empty text).
    bool EqualsNoCase(const T* text) const;

    void Swap(StringBase& other) noexcept;

private:
    template <class U>
    friend StringBase<U> operator+(const StringBase<U>& a, const StringBase<U>& b);

    // A string of `length` units whose text the caller fills in (the terminator is written).
    struct Uninitialized {};
    StringBase(Uninitialized, std::uint32_t length);

    void Grow(std::uint32_t extra);
    void ReallocateExactly(std::uint32_t length);
    void ConvertFrom(const OtherUnit* first, const OtherUnit* last);

    T* begin_;
    T* end_;
    T* limit_;
};

// Exactly the two texts (same size and units); not a collation.
template <class T>
bool operator==(const StringBase<T>& a, const StringBase<T>& b);
template <class T>
bool operator!=(const StringBase<T>& a, const StringBase<T>& b) {
    return !(a == b);
}

// New string of exactly the combined length.
template <class T>
StringBase<T> operator+(const StringBase<T>& a, const StringBase<T>& b);

extern template class StringBase<char>;
extern template class StringBase<wchar>;

// The library's collation of names without regard to case: CompareStringA/W with
// LOCALE_USER_DEFAULT and NORM_IGNORECASE over the two counted texts, answering the system's
// own result (1 less, 2 equal, 3 greater; 0 when the system cannot compare them). Every
// case-insensitive comparison of the library is made by it.
int CollateNoCase(const char* a, int lengthA, const char* b, int lengthB);
int CollateNoCase(const wchar* a, int lengthA, const wchar* b, int lengthB);

// The sort key of a counted text under that same collation: LCMapStringW with LCMAP_SORTKEY |
// NORM_IGNORECASE and LOCALE_USER_DEFAULT. Two texts get identical keys exactly when
// CollateNoCase answers equal, so the keys can index names. Writes the key (its bytes up to and
// including a final zero byte) to key..key + capacity and returns its length; with capacity 0
// it writes nothing and returns the length needed. Returns 0 when the system cannot compute the
// key (it refuses an empty text) or when capacity is too small.
int CollationKeyNoCase(const wchar* text, int length, unsigned char* key, int capacity);

// Case-insensitive comparisons with that collation. Results: -1 less, 0 equal, 1 greater; a
// comparison that the system cannot make gives 0. Null pointers count as the empty text.
int CompareNoCase(const char* a, const char* b);
int CompareNoCase(const wchar* a, const wchar* b);
// Counted ranges first..last. Zero units split the texts into runs that compare
// case-insensitively, while the zero units themselves compare exactly (then the result is the
// difference of the units or of the remaining lengths). Callers test the result for 0 only.
int CompareNoCase(const wchar* first1, const wchar* last1, const wchar* first2, const wchar* last2);
int CompareNoCase(const char* first1, const char* last1, const char* first2, const char* last2);

}  // namespace tq::pql
