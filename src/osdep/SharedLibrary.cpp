#include "osdep/SharedLibrary.h"

#include <utility>
#include <vector>

#include "foundation/Exceptions.h"
#include "foundation/ModuleCalls.h"
#include "osdep/PathRules.h"
#include "osdep/WideText.h"

namespace tq::pql::osdep {

namespace {

constexpr std::int32_t LibraryNotLoadedNumber = 9999;

}  // namespace

StringBase<wchar> SharedLibrary::LibraryName(const StringBase<wchar>& name) {
    if (name.IsEmpty()) return name;
    const StringBase<wchar> file = GetFileName(name);
    if (!file.IsEmpty() && file.Find(static_cast<wchar>('.')) == StringBase<wchar>::npos) {
        return name + WideFromAscii(".dll");
    }
    return name;
}

SharedLibrary::SharedLibrary() : handle(nullptr), unloadOnDestroy(true), alteredSearchPath(false) {}

SharedLibrary::SharedLibrary(const StringBase<wchar>& name, bool unloadOnDestroy_, bool alteredSearchPath_)
    : path(LibraryName(name)),
      handle(nullptr),
      unloadOnDestroy(unloadOnDestroy_),
      alteredSearchPath(alteredSearchPath_) {
    SharedLibrary::Load();
}

SharedLibrary::SharedLibrary(const SharedLibrary& other)
    : path(other.path),
      handle(nullptr),
      unloadOnDestroy(other.unloadOnDestroy),
      alteredSearchPath(other.alteredSearchPath) {
    if (other.handle != nullptr && !path.IsEmpty()) SharedLibrary::Load();
}

SharedLibrary& SharedLibrary::operator=(const SharedLibrary& other) {
    SharedLibrary copy(other);
    Swap(copy);
    return *this;
}

SharedLibrary::~SharedLibrary() {
    if (unloadOnDestroy && handle != nullptr) GetModuleCalls().freeLibrary(handle);
}

void SharedLibrary::Swap(SharedLibrary& other) noexcept {
    path.Swap(other.path);
    std::swap(handle, other.handle);
    std::swap(unloadOnDestroy, other.unloadOnDestroy);
    std::swap(alteredSearchPath, other.alteredSearchPath);
}

void SharedLibrary::Load() {
    if (path.IsEmpty()) return;
    // Flags 0 is the normal search order of LoadLibraryW.
    const DWORD flags = alteredSearchPath ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    handle = GetModuleCalls().loadLibraryEx(AsSystemText(path), nullptr, flags);
}

void SharedLibrary::Unload() {
    if (handle == nullptr) return;
    GetModuleCalls().freeLibrary(handle);
    handle = nullptr;
}

void SharedLibrary::Load(const StringBase<wchar>& name) {
    if (!path.IsEmpty()) {
        TQ_THROW(exception::InvalidOperation());
    }
    path = LibraryName(name);
    Load();
}

void* SharedLibrary::GetSymbol(const StringBase<char>& name, bool noThrow) const {
    if (handle == nullptr) {
        if (noThrow) return nullptr;
        TQ_THROW(WinError(StringBase<char>("library not loaded"), LibraryNotLoadedNumber));
    }
    FARPROC symbol = GetModuleCalls().getProcAddress(handle, name.CStr());
    if (symbol == nullptr) {
        if (noThrow) return nullptr;
        TQ_THROW(WinError());
    }
    return reinterpret_cast<void*>(symbol);
}

void* SharedLibrary::GetSymbol(const StringBase<wchar>& name, bool noThrow) const {
    return GetSymbol(StringBase<char>(name), noThrow);
}

StringBase<wchar> SystemLibraryPath(const char* fileName) {
    const UINT needed = GetSystemDirectoryW(nullptr, 0);
    if (needed == 0) return StringBase<wchar>();
    std::vector<wchar> directory(needed, 0);
    const UINT written = GetSystemDirectoryW(reinterpret_cast<wchar_t*>(directory.data()), needed);
    if (written == 0 || written >= needed) return StringBase<wchar>();
    return JoinPath(StringBase<wchar>(directory.data(), written), WideFromAscii(fileName));
}

}  // namespace tq::pql::osdep
