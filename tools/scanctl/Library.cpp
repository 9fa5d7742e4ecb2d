#include "Library.h"

#include "ScanCtl.h"

namespace scanctl {

namespace {

std::wstring ExecutableFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring path(buffer, n < MAX_PATH ? n : 0);
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

HMODULE LoadFrom(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

// Loading waits for the first export a command needs, so that commands without one (doc ...)
// run without the library.
Library::Library(const std::string& path) : path_(path) {}

void Library::Load() {
    if (!path_.empty()) {
        const std::u16string wide = Utf16(path_);
        module_.Reset(LoadFrom(reinterpret_cast<const wchar_t*>(wide.c_str())));
        if (!module_) {
            throw ToolError("cannot load the library '" + path_ + "' (error " + std::to_string(GetLastError()) + ")");
        }
        return;
    }
    const std::wstring folder = ExecutableFolder();
    module_.Reset(LoadFrom(folder + L"quorvel.dll"));
    if (!module_) module_.Reset(LoadFrom(folder + L"..\\bin\\quorvel.dll"));
    if (!module_) {
        throw ToolError("cannot load quorvel.dll (error " + std::to_string(GetLastError()) +
                        "): not beside scanctl.exe nor in ..\\bin; name it with --library or SCANCTL_LIBRARY");
    }
}

FARPROC Library::FindAddress(const char* name) {
    if (!module_) Load();
    FARPROC address = GetProcAddress(module_.Get(), name);
    if (address == nullptr) throw ToolError(std::string("this quorvel.dll has no export ") + name);
    return address;
}

}  // namespace scanctl
