#include "Library.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "Modules.h"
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

// Its imports are searched for in its own folder and the system folder only, as the library
// loads the framework.
HMODULE LoadFrom(const std::wstring& path, DWORD& error) {
    std::uint32_t failure = 0;
    const auto module = static_cast<HMODULE>(tq::quorvel::host::LoadFromOwnFolder(path, failure));
    error = failure;
    return module;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The fixed part of a version resource, found by its signature.
std::string FixedVersion(const std::uint8_t* data, DWORD size) {
    for (DWORD at = 0; at + 16 <= size; at += 4) {
        std::uint32_t words[4];
        std::memcpy(words, data + at, sizeof words);
        if (words[0] != 0xFEEF04BDu) continue;
        return std::to_string(words[2] >> 16) + "." + std::to_string(words[2] & 0xFFFF) + "." +
               std::to_string(words[3] >> 16);
    }
    return "unknown";
}

}  // namespace

// Loading waits for the first export a command needs, so that commands without one (doc ...)
// run without the library.
Library::Library(const std::string& path) : path_(path) {}

// The first candidate that exists is loaded; the error names it and, when one of its imports is
// missing, which.
void Library::Load() {
    const std::wstring folder = ExecutableFolder();
    std::vector<std::wstring> candidates;
    if (!path_.empty()) {
        const std::u16string wide = Utf16(path_);
        candidates.push_back(FullPath(reinterpret_cast<const wchar_t*>(wide.c_str())));
    } else {
        candidates = {folder + L"quorvel.dll", FullPath(folder + L"..\\bin\\quorvel.dll")};
    }
    for (const std::wstring& candidate : candidates) {
        if (!Exists(candidate)) continue;
        DWORD error = 0;
        module_.reset(LoadFrom(candidate, error));
        if (!module_) throw ToolError(LoadFailure(candidate, error));
        return;
    }
    if (!path_.empty()) throw ToolError("cannot load the library '" + path_ + "': there is no such file");
    throw ToolError("quorvel.dll is neither beside scanctl.exe (in " + Narrow(folder) + ") nor in " +
                    Narrow(FullPath(folder + L"..\\bin")) + "; name it with --library or SCANCTL_LIBRARY");
}

std::string Library::Version() {
    if (!module_) Load();
    HRSRC resource = FindResourceW(module_.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
    HGLOBAL loaded = resource != nullptr ? LoadResource(module_.get(), resource) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return "unknown";
    return FixedVersion(static_cast<const std::uint8_t*>(data), SizeofResource(module_.get(), resource));
}

std::string Library::LoadedPath() {
    if (!module_) Load();
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module_.get(), buffer, MAX_PATH);
    return Narrow(std::wstring(buffer, n < MAX_PATH ? n : 0));
}

std::string Library::Architecture() {
    if (!module_) Load();
    const auto* base = reinterpret_cast<const std::uint8_t*>(module_.get());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    switch (nt->FileHeader.Machine) {
    case IMAGE_FILE_MACHINE_I386: return "x86";
    case IMAGE_FILE_MACHINE_AMD64: return "x64";
    default: return "machine " + std::to_string(nt->FileHeader.Machine);
    }
}

FARPROC Library::FindAddress(const char* name) {
    if (!module_) Load();
    FARPROC address = GetProcAddress(module_.get(), name);
    if (address == nullptr) throw ToolError(std::string("this quorvel.dll has no export ") + name);
    return address;
}

}  // namespace scanctl
