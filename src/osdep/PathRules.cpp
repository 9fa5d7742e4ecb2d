#include "osdep/PathRules.h"

#include <cctype>

#include "osdep/WideText.h"

namespace tq::pql::osdep {

namespace {

// Letters by the process's default character classification; units beyond one byte are none.
template <class T>
bool IsLetter(T unit) {
    const auto value = static_cast<unsigned>(unit);
    // A negative char converts to a huge unsigned value, so the bound rejects it and keeps isalpha
    // within its defined argument range.
    return value < 0x80 && std::isalpha(static_cast<int>(value)) != 0;
}

// Number of units of the drive prefix "X:" or "XY:" at the start of `text`, or 0.
template <class T>
std::uint32_t DrivePrefixLength(const StringBase<T>& text) {
    const std::uint32_t size = text.Size();
    if (size < 2 || !IsLetter(text[0])) return 0;
    if (text[1] == T(':')) return 2;
    if (size >= 3 && IsLetter(text[1]) && text[2] == T(':')) return 3;
    return 0;
}

template <class T>
bool IsAbsolute(const StringBase<T>& text) {
    const std::uint32_t size = text.Size();
    if (size == 0) return false;
    if (text[0] == T('\\')) return size >= 2 && text[1] == T('\\');
    const std::uint32_t drive = DrivePrefixLength(text);
    // The size check guards the index: "C:" has prefix 2 and size 2, so it is not absolute, and
    // neither is "C:x".
    return drive != 0 && drive < size && text[drive] == T('\\');
}

template <class T>
StringBase<T> Join(const StringBase<T>& dir, const StringBase<T>& name) {
    if (IsAbsolute(name) || dir.IsEmpty()) return name;
    if (dir[dir.Size() - 1] == T('\\')) return dir + name;
    StringBase<T> result(dir);
    const T separator = T('\\');
    result.Append(&separator, 1);
    result.Append(name.CStr(), name.Size());
    return result;
}

}  // namespace

StringBase<char> JoinPath(const StringBase<char>& dir, const StringBase<char>& name) { return Join(dir, name); }
StringBase<wchar> JoinPath(const StringBase<wchar>& dir, const StringBase<wchar>& name) { return Join(dir, name); }

bool IsAbsolutePath(const StringBase<char>& text) { return IsAbsolute(text); }
bool IsAbsolutePath(const StringBase<wchar>& text) { return IsAbsolute(text); }

const char* RefusedDirectoryReason(const StringBase<wchar>& dir) {
    const std::uint32_t size = dir.Size();
    const auto startsWith = [&](const char* prefix) {
        std::uint32_t i = 0;
        for (; prefix[i] != 0; ++i) {
            if (i >= size || dir[i] != static_cast<wchar>(prefix[i])) return false;
        }
        return true;
    };
    if (startsWith("\\\\?\\") || startsWith("\\\\.\\") || startsWith("\\??\\")) return "is a device path";
    if (startsWith("\\\\")) return "is a UNC path";
    const auto separator = [&](std::uint32_t i) {
        return i == size || dir[i] == static_cast<wchar>('\\') || dir[i] == static_cast<wchar>('/');
    };
    const auto dot = [&](std::uint32_t i) { return i < size && dir[i] == static_cast<wchar>('.'); };
    for (std::uint32_t start = 0; start + 1 < size; ++start) {
        if ((start == 0 || separator(start - 1)) && dot(start) && dot(start + 1) && separator(start + 2)) {
            return "holds a \"..\" component";
        }
    }
    return nullptr;
}

StringBase<wchar> GetFileName(const StringBase<wchar>& path) {
    const std::uint32_t drive = DrivePrefixLength(path);
    // Without this test a bare "C:" has no backslash and would come back whole as a file name.
    if (drive != 0 && drive == path.Size()) return StringBase<wchar>();
    const std::uint32_t slash = path.ReverseFind(WideFromAscii("\\"));
    if (slash == StringBase<wchar>::npos) return path;
    // For "C:\a\b.txt" the last backslash is at 4, so the name starts at 5.
    return path.Substring(slash + 1);
}

}  // namespace tq::pql::osdep
