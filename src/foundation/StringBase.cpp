// StringBase<char> and StringBase<wchar>, and the case-insensitive comparisons.
//
// Sections: buffer helpers; construction and assignment; append and growth; search;
// substring, erase and comparison; collation; instantiations.
#include "foundation/StringBase.h"

#include <algorithm>
#include <cstring>

#include "foundation/CodePage.h"
#include "foundation/Exceptions.h"
#include "foundation/SafeInteger.h"
#include "foundation/TaskMemory.h"
#include "foundation/Win32.h"

namespace tq::pql {

namespace {

// ---- buffer helpers ------------------------------------------------------------------------

// The three pointers of a string buffer, before they are handed to a string.
template <class T>
struct Buffer {
    T* begin;
    T* end;
    T* limit;
};

template <class T>
std::uint32_t UnitLength(const T* text) {
    const T* p = text;
    while (*p != 0) {
        ++p;
    }
    return static_cast<std::uint32_t>(p - text);
}

// Bytes of a buffer with room for `capacity` units and the terminator; OutOfRange past 32 bits.
template <class T>
std::uint32_t BufferBytes(std::uint32_t capacity) {
    return SafeInteger(capacity).Add(1).Multiply(sizeof(T)).Value();
}

// A new buffer holding a copy of `count` units (capacity == count).
template <class T>
Buffer<T> CopyBuffer(const T* text, std::uint32_t count) {
    T* p = static_cast<T*>(TaskAlloc(BufferBytes<T>(count)));
    if (count != 0) {
        std::memcpy(p, text, count * sizeof(T));
    }
    p[count] = 0;
    return {p, p + count, p + count};
}

// True when `p` points into the buffer begin..limit (terminator included). Compared as
// addresses, since `p` may belong to another object.
template <class T>
bool PointsInto(const T* p, const T* begin, const T* limit) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    return a >= reinterpret_cast<std::uintptr_t>(begin) && a <= reinterpret_cast<std::uintptr_t>(limit);
}

// The reallocation rule of Assign and Erase: a buffer that is too small, or less than half
// used, is reallocated to exactly the new length.
bool NeedsExactBuffer(std::uint32_t capacity, std::uint32_t length) {
    return capacity < length || 2ull * length < capacity;
}

// ---- width conversion ----------------------------------------------------------------------

std::uint32_t ConvertedLength(const char* first, const char* last) { return osdep::AnsiToWide(first, last, ""); }
std::uint32_t ConvertedLength(const wchar* first, const wchar* last) { return osdep::WideToAnsi(first, last, ""); }
void ConvertInto(const char* first, const char* last, wchar* out, wchar*& outEnd) {
    osdep::AnsiToWide(first, last, "", out, outEnd);
}
void ConvertInto(const wchar* first, const wchar* last, char* out, char*& outEnd) {
    osdep::WideToAnsi(first, last, "", out, outEnd);
}

// A new buffer holding the text first..last of the other width, converted with the system
// ANSI code page; nothing stays allocated if the conversion fails.
template <class T, class S>
Buffer<T> ConvertedBuffer(const S* first, const S* last) {
    if (first == last) {
        return CopyBuffer<T>(nullptr, 0);
    }
    const std::uint32_t n = ConvertedLength(first, last);
    TaskMemoryBlock block(TaskAlloc(BufferBytes<T>(n)));
    T* p = static_cast<T*>(block.Get());
    T* outEnd = p + n;
    ConvertInto(first, last, p, outEnd);
    *outEnd = 0;
    p = static_cast<T*>(block.Release());
    return {p, outEnd, p + n};
}

// ---- collation -----------------------------------------------------------------------------

int MapCollation(int result) {
    switch (result) {
    case CSTR_LESS_THAN: return -1;
    case CSTR_GREATER_THAN: return 1;
    default: return 0;  // equal, or a comparison that the system cannot make
    }
}

int Collate(const char* a, int lengthA, const char* b, int lengthB) { return CollateNoCase(a, lengthA, b, lengthB); }
int Collate(const wchar* a, int lengthA, const wchar* b, int lengthB) { return CollateNoCase(a, lengthA, b, lengthB); }

// Difference of two units as unsigned numbers.
template <class T>
int UnitDifference(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<int>(static_cast<U>(a)) - static_cast<int>(static_cast<U>(b));
}

// Counted case-insensitive comparison of two remainders, empty ones included: the collation
// decides those too (a text of ignorable characters equals the empty text). The system refuses
// a null pointer even with a count of 0, and a refused comparison would count as equal, so an
// empty range is passed as a zero unit of our own.
template <class T>
int CompareCountedRuns(const T* first1, const T* last1, const T* first2, const T* last2) {
    static const T empty[1] = {0};
    const std::ptrdiff_t n1 = last1 - first1;
    const std::ptrdiff_t n2 = last2 - first2;
    return MapCollation(
        Collate(n1 == 0 ? empty : first1, static_cast<int>(n1), n2 == 0 ? empty : first2, static_cast<int>(n2)));
}

// Walks the zero units at the current place of both ranges, which compare exactly. Returns
// true with `result` set when that decides the comparison.
template <class T>
bool WalkZeroUnits(const T*& first1, const T* last1, const T*& first2, const T* last2, int& result) {
    while (*first1 == 0 || *first2 == 0) {
        if (*first1 != *first2) {
            result = UnitDifference(*first1, *first2);
            return true;
        }
        ++first1;
        ++first2;
        if (first1 == last1 || first2 == last2) {
            result = static_cast<int>((last1 - first1) - (last2 - first2));
            return true;
        }
    }
    return false;
}

template <class T>
int CompareNoCaseCounted(const T* first1, const T* last1, const T* first2, const T* last2) {
    if (first1 == last1 || first2 == last2) {
        return CompareCountedRuns(first1, last1, first2, last2);
    }
    for (;;) {
        const T* p1 = first1;
        const T* p2 = first2;
        while (p1 != last1 && p2 != last2 && *p1 != 0 && *p2 != 0) {
            ++p1;
            ++p2;
        }
        if (p1 == last1 || p2 == last2) {
            break;
        }
        const auto run = static_cast<int>(p1 - first1);
        if (run != 0) {
            const int order = MapCollation(Collate(first1, run, first2, run));
            if (order != 0) {
                return order;
            }
        }
        first1 = p1;
        first2 = p2;
        int result = 0;
        if (WalkZeroUnits(first1, last1, first2, last2, result)) {
            return result;
        }
    }
    return CompareCountedRuns(first1, last1, first2, last2);
}

}  // namespace

// ---- construction and assignment -----------------------------------------------------------

template <class T>
StringBase<T>::StringBase() {
    const Buffer<T> b = CopyBuffer<T>(nullptr, 0);
    begin_ = b.begin;
    end_ = b.end;
    limit_ = b.limit;
}

template <class T>
StringBase<T>::StringBase(const T* text) : StringBase(text, text == nullptr ? 0 : UnitLength(text)) {}

template <class T>
StringBase<T>::StringBase(const T* text, std::uint32_t count) {
    const Buffer<T> b = CopyBuffer<T>(text, text == nullptr ? 0 : count);
    begin_ = b.begin;
    end_ = b.end;
    limit_ = b.limit;
}

template <class T>
StringBase<T>::StringBase(std::uint32_t count, T unit) {
    T* p = static_cast<T*>(TaskAlloc(BufferBytes<T>(count)));
    std::fill(p, p + count, unit);
    p[count] = 0;
    begin_ = p;
    end_ = p + count;
    limit_ = p + count;
}

template <class T>
StringBase<T>::StringBase(Uninitialized, std::uint32_t length) {
    T* p = static_cast<T*>(TaskAlloc(BufferBytes<T>(length)));
    p[length] = 0;
    begin_ = p;
    end_ = p + length;
    limit_ = p + length;
}

template <class T>
StringBase<T>::StringBase(const StringBase& other) : StringBase(other.begin_, other.Size()) {}

template <class T>
StringBase<T>::StringBase(const StringBase<OtherUnit>& other) {
    ConvertFrom(other.CStr(), other.CStr() + other.Size());
}

template <class T>
StringBase<T>::StringBase(const OtherUnit* text) {
    ConvertFrom(text, text == nullptr ? text : text + UnitLength(text));
}

template <class T>
StringBase<T>::~StringBase() {
    TaskFree(begin_);
    begin_ = nullptr;
}

template <class T>
void StringBase<T>::ConvertFrom(const OtherUnit* first, const OtherUnit* last) {
    const Buffer<T> b = ConvertedBuffer<T>(first, last);
    begin_ = b.begin;
    end_ = b.end;
    limit_ = b.limit;
}

template <class T>
StringBase<T>& StringBase<T>::operator=(const StringBase& other) {
    Assign(other.begin_, other.Size());
    return *this;
}

template <class T>
StringBase<T>& StringBase<T>::operator=(const T* text) {
    Assign(text, text == nullptr ? 0 : UnitLength(text));
    return *this;
}

template <class T>
StringBase<T>& StringBase<T>::operator=(const OtherUnit* text) {
    StringBase converted(text);
    Swap(converted);
    return *this;
}

template <class T>
void StringBase<T>::Assign(const T* text, std::uint32_t count) {
    if (text == begin_) {
        return;
    }
    if (text == nullptr) {
        count = 0;
    }
    if (PointsInto(text, begin_, limit_)) {
        // Part of our own text: move it down first, then give back what is no longer used.
        std::memmove(begin_, text, count * sizeof(T));
        end_ = begin_ + count;
        *end_ = 0;
        if (NeedsExactBuffer(Capacity(), count)) {
            ReallocateExactly(count);
        }
        return;
    }
    if (NeedsExactBuffer(Capacity(), count)) {
        T* p = static_cast<T*>(TaskRealloc(begin_, BufferBytes<T>(count)));
        begin_ = p;
        limit_ = p + count;
    }
    if (count != 0) {
        std::memcpy(begin_, text, count * sizeof(T));
    }
    end_ = begin_ + count;
    *end_ = 0;
}

// Shrinks the buffer to exactly `length` units after the text was shortened. The text is
// already in place, so a refused reallocation keeps the larger buffer instead of failing.
template <class T>
void StringBase<T>::ReallocateExactly(std::uint32_t length) {
    T* p = static_cast<T*>(TaskTryRealloc(begin_, BufferBytes<T>(length)));
    if (p != nullptr) {
        begin_ = p;
        end_ = p + length;
        limit_ = p + length;
    }
}

// ---- append and growth ---------------------------------------------------------------------

template <class T>
void StringBase<T>::Grow(std::uint32_t extra) {
    const std::uint32_t needed = SafeAdd(Size(), extra);
    const std::uint32_t size = Size();
    std::uint32_t capacity = 0;
    T* p = nullptr;
    try {
        capacity = SafeDouble(needed);
        p = static_cast<T*>(TaskTryRealloc(begin_, BufferBytes<T>(capacity)));
    } catch (const exception::OutOfRange&) {
        p = nullptr;
    }
    if (p == nullptr) {
        capacity = needed;
        p = static_cast<T*>(TaskRealloc(begin_, BufferBytes<T>(capacity)));
    }
    begin_ = p;
    end_ = p + size;
    limit_ = p + capacity;
}

template <class T>
void StringBase<T>::Append(const T* text, std::uint32_t count) {
    if (text == nullptr || count == 0) {
        return;
    }
    if (static_cast<std::uint32_t>(limit_ - end_) < count) {
        // A text inside our own buffer is read from its new place after growth.
        const bool own = PointsInto(text, begin_, limit_);
        const std::ptrdiff_t offset = own ? text - begin_ : 0;
        Grow(count);
        if (own) {
            text = begin_ + offset;
        }
    }
    std::memmove(end_, text, count * sizeof(T));
    end_ += count;
    *end_ = 0;
}

template <class T>
void StringBase<T>::Append(const StringBase& other) {
    Append(other.begin_, other.Size());
}

template <class T>
void StringBase<T>::Append(const T* text) {
    if (text != nullptr) {
        Append(text, UnitLength(text));
    }
}

template <class T>
void StringBase<T>::Append(std::uint32_t count, T unit) {
    if (count == 0) {
        return;
    }
    if (static_cast<std::uint32_t>(limit_ - end_) < count) {
        Grow(count);
    }
    std::fill(end_, end_ + count, unit);
    end_ += count;
    *end_ = 0;
}

// ---- search --------------------------------------------------------------------------------

template <class T>
std::uint32_t StringBase<T>::Find(T unit, std::uint32_t pos) const {
    for (std::uint32_t i = pos; i < Size(); ++i) {
        if (begin_[i] == unit) {
            return i;
        }
    }
    return npos;
}

template <class T>
std::uint32_t StringBase<T>::Find(const StringBase& other, std::uint32_t pos) const {
    const std::uint32_t size = Size();
    const std::uint32_t n = other.Size();
    if (pos >= size || n > size) {
        return npos;
    }
    for (std::uint32_t i = pos; i <= size - n; ++i) {
        if (std::equal(other.begin_, other.end_, begin_ + i)) {
            return i;
        }
    }
    return npos;
}

template <class T>
std::uint32_t StringBase<T>::FindLastOf(const StringBase& set, std::uint32_t pos) const {
    if (IsEmpty() || set.IsEmpty()) {
        return npos;
    }
    for (std::uint32_t i = std::min(pos, Size() - 1) + 1; i-- > 0;) {
        if (set.Find(begin_[i], 0) != npos) {
            return i;
        }
    }
    return npos;
}

template <class T>
std::uint32_t StringBase<T>::ReverseFind(T unit, std::uint32_t pos) const {
    if (IsEmpty()) {
        return npos;
    }
    for (std::uint32_t i = std::min(pos, Size() - 1) + 1; i-- > 0;) {
        if (begin_[i] == unit) {
            return i;
        }
    }
    return npos;
}

template <class T>
std::uint32_t StringBase<T>::ReverseFind(const StringBase& other, std::uint32_t pos) const {
    const std::uint32_t size = Size();
    const std::uint32_t n = other.Size();
    if (n > size) {
        return npos;
    }
    if (n == 0) {
        return std::min(pos, size);
    }
    for (std::uint32_t i = std::min(pos, size - n) + 1; i-- > 0;) {
        if (std::equal(other.begin_, other.end_, begin_ + i)) {
            return i;
        }
    }
    return npos;
}

// ---- substring, erase and comparison -------------------------------------------------------

template <class T>
StringBase<T> StringBase<T>::Substring(std::uint32_t pos, std::uint32_t count) const {
    if (pos > Size()) {
        TQ_THROW(exception::OutOfRange2("String offset out of range"));
    }
    if (count != npos) {
        SafeAdd(pos, count);
    }
    return StringBase(begin_ + pos, std::min(count, Size() - pos));
}

template <class T>
void StringBase<T>::Erase(std::uint32_t pos, std::uint32_t count, bool shrink) {
    if (pos > Size()) {
        TQ_THROW(exception::OutOfRange2("String offset out of range"));
    }
    const std::uint32_t n = std::min(count, Size() - pos);
    // The rest of the text moves down together with its terminator.
    std::memmove(begin_ + pos, begin_ + pos + n, (Size() - pos - n + 1) * sizeof(T));
    end_ -= n;
    if (shrink && NeedsExactBuffer(Capacity(), Size())) {
        ReallocateExactly(Size());
    }
}

template <class T>
int StringBase<T>::Compare(const StringBase& other) const {
    const std::uint32_t n = std::min(Size(), other.Size());
    for (std::uint32_t i = 0; i < n; ++i) {
        if (begin_[i] != other.begin_[i]) {
            return UnitDifference(begin_[i], other.begin_[i]);
        }
    }
    const auto difference = static_cast<long long>(Size()) - static_cast<long long>(other.Size());
    return static_cast<int>(std::clamp<long long>(difference, -0x7FFFFFFF, 0x7FFFFFFF));
}

template <class T>
bool StringBase<T>::EqualsNoCase(const StringBase& other) const {
    return CompareNoCase(begin_, end_, other.begin_, other.end_) == 0;
}

template <class T>
bool StringBase<T>::EqualsNoCase(const T* text) const {
    return CompareNoCase(begin_, text) == 0;
}

template <class T>
void StringBase<T>::Swap(StringBase& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(limit_, other.limit_);
}

template <class T>
bool operator==(const StringBase<T>& a, const StringBase<T>& b) {
    return a.Size() == b.Size() && std::equal(a.CStr(), a.CStr() + a.Size(), b.CStr());
}

template <class T>
StringBase<T> operator+(const StringBase<T>& a, const StringBase<T>& b) {
    StringBase<T> combined(typename StringBase<T>::Uninitialized(), SafeAdd(a.Size(), b.Size()));
    std::memcpy(combined.begin_, a.begin_, a.Size() * sizeof(T));
    std::memcpy(combined.begin_ + a.Size(), b.begin_, b.Size() * sizeof(T));
    return combined;
}

// ---- collation -----------------------------------------------------------------------------

int CompareNoCase(const char* a, const char* b) {
    return MapCollation(Collate(a == nullptr ? "" : a, -1, b == nullptr ? "" : b, -1));
}

int CompareNoCase(const wchar* a, const wchar* b) {
    static const wchar empty[1] = {0};
    return MapCollation(Collate(a == nullptr ? empty : a, -1, b == nullptr ? empty : b, -1));
}

int CompareNoCase(const wchar* first1, const wchar* last1, const wchar* first2, const wchar* last2) {
    return CompareNoCaseCounted(first1, last1, first2, last2);
}

int CompareNoCase(const char* first1, const char* last1, const char* first2, const char* last2) {
    return CompareNoCaseCounted(first1, last1, first2, last2);
}

// ---- instantiations ------------------------------------------------------------------------

template class StringBase<char>;
template class StringBase<wchar>;
template bool operator==(const StringBase<char>&, const StringBase<char>&);
template bool operator==(const StringBase<wchar>&, const StringBase<wchar>&);
template StringBase<char> operator+(const StringBase<char>&, const StringBase<char>&);
template StringBase<wchar> operator+(const StringBase<wchar>&, const StringBase<wchar>&);

int CollateNoCase(const char* a, int lengthA, const char* b, int lengthB) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, lengthA, b, lengthB);
}

int CollateNoCase(const wchar* a, int lengthA, const wchar* b, int lengthB) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, reinterpret_cast<const SystemWideChar*>(a), lengthA,
                          reinterpret_cast<const SystemWideChar*>(b), lengthB);
}

int CollationKeyNoCase(const wchar* text, int length, unsigned char* key, int capacity) {
    // The key is written as bytes, although the signature speaks of wide characters.
    return LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE,
                        reinterpret_cast<const SystemWideChar*>(text), length, reinterpret_cast<SystemWideChar*>(key),
                        capacity);
}

}  // namespace tq::pql
