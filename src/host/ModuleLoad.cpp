// Why a module does not load: the system's text of an error, and which DLL that a module
// imports (directly or through another) is missing, from the import tables of the files the
// loader would take.
#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "host/HostText.h"
#include "osdep/SharedLibrary.h"
#include "osdep/UniqueHandle.h"
#include "quorvel_host.h"

namespace tq::quorvel::host {

namespace {

// The file's bytes; none when it cannot be read (64 MiB at most: an image is far smaller).
std::vector<std::uint8_t> FileBytes(const std::wstring& path) {
    const pql::osdep::UniqueHandle file = pql::osdep::FromCreate(CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart > 0x4000000) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() && (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        return {};
    }
    return bytes;
}

// ---- The import table of a PE file -----------------------------------------------------------

class Image {
public:
    explicit Image(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::uint32_t U32(std::size_t at) const { return Read(at, 4); }
    std::uint32_t U16(std::size_t at) const { return Read(at, 2); }

    // The file offset of a relative virtual address, through the section table.
    std::size_t Offset(std::uint32_t rva) const {
        const std::size_t coff = U32(0x3C) + 4;
        const std::size_t optional = coff + 20;
        const std::size_t table = optional + U16(coff + 16);
        for (std::uint32_t i = 0; i < U16(coff + 2); ++i) {
            const std::size_t section = table + i * 40;
            const std::uint32_t address = U32(section + 12);
            const std::uint32_t size = std::max(U32(section + 8), U32(section + 16));
            if (rva >= address && rva - address < size) return U32(section + 20) + (rva - address);
        }
        throw std::out_of_range("address outside the sections");
    }

    std::string Text(std::size_t at) const {
        std::string text;
        while (at < bytes_.size() && bytes_[at] != 0 && text.size() < 260) text += static_cast<char>(bytes_[at++]);
        return text;
    }

private:
    std::uint32_t Read(std::size_t at, std::size_t size) const {
        if (at > bytes_.size() || bytes_.size() - at < size) throw std::out_of_range("past the end of the file");
        std::uint32_t value = 0;
        std::memcpy(&value, &bytes_[at], size);
        return value;
    }

    std::vector<std::uint8_t> bytes_;
};

// The names of the DLLs that the module imports at load time; none when the file cannot be read
// as a PE image.
std::vector<std::string> ImportNames(const std::wstring& path) {
    std::vector<std::string> names;
    try {
        const Image image(FileBytes(path));
        const std::size_t coff = image.U32(0x3C);
        if (image.U32(coff) != 0x00004550u) return names;  // "PE\0\0"
        const std::size_t optional = coff + 24;
        const std::size_t directories = optional + (image.U16(optional) == 0x20B ? 112 : 96);
        const std::uint32_t imports = image.U32(directories + 8);
        if (imports == 0) return names;
        std::size_t descriptor = image.Offset(imports);
        for (int i = 0; i < 1024 && image.U32(descriptor + 12) != 0; ++i, descriptor += 20) {
            names.push_back(image.Text(image.Offset(image.U32(descriptor + 12))));
        }
    } catch (const std::exception&) {}
    return names;
}

// ---- Where the loader looks --------------------------------------------------------------------

std::wstring FolderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring SystemFolder() {
    wchar_t buffer[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    return std::wstring(buffer, n < MAX_PATH ? n : 0);
}

// The folders searched for the imports of a module loaded by its full path, as the library and
// its hosts load modules: its own folder, then the system folder (never the current folder or
// PATH).
std::wstring SearchPathFor(const std::wstring& folder) { return folder + L";" + SystemFolder(); }

// The file that the loader would take for `name`; empty when there is none.
std::wstring Locate(const std::string& name, const std::wstring& folder) {
    const std::wstring wide = Wide(name);
    const auto* text = wide.c_str();
    wchar_t found[MAX_PATH];
    if (GetModuleHandleW(text) != nullptr && GetModuleFileNameW(GetModuleHandleW(text), found, MAX_PATH) != 0) {
        return found;
    }
    const std::wstring path = SearchPathFor(folder);
    const DWORD n = SearchPathW(path.c_str(), text, nullptr, MAX_PATH, found, nullptr);
    return n > 0 && n < MAX_PATH ? std::wstring(found, n) : std::wstring();
}

bool InSystemFolder(const std::wstring& path) {
    const std::wstring system = SystemFolder();
    return CompareStringOrdinal(path.c_str(), static_cast<int>(std::min(path.size(), system.size())), system.c_str(),
                                static_cast<int>(system.size()), TRUE) == CSTR_EQUAL;
}

// "a.dll, which imports b.dll" down to the first import that is not found, or empty when every
// import (to a few levels) is found.
std::string MissingImport(const std::wstring& path, int depth, std::set<std::string>& seen) {
    for (const std::string& name : ImportNames(path)) {
        if (!seen.insert(name).second) continue;
        const std::wstring found = Locate(name, FolderOf(path));
        if (found.empty()) return name;
        if (depth == 0 || InSystemFolder(found)) continue;
        const std::string below = MissingImport(found, depth - 1, seen);
        if (!below.empty()) return name + ", which imports " + below;
    }
    return {};
}

}  // namespace

std::string SystemError(std::uint32_t code) {
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text != nullptr ? text : L"", text != nullptr ? n : 0);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
        message.pop_back();
    }
    const std::string number = "error " + std::to_string(code);
    return message.empty() ? number : number + ": " + Narrow(message);
}

void* LoadFromOwnFolder(const std::wstring& path, std::uint32_t& error) {
    const HMODULE module =
        pql::osdep::LoadFromOwnFolder(pql::StringBase<pql::wchar>(reinterpret_cast<const pql::wchar*>(path.c_str())));
    error = GetLastError();
    return module;
}

std::string LoadFailure(const std::wstring& path, std::uint32_t error) {
    std::string text = "cannot load " + Narrow(path) + " (" + SystemError(error) + ")";
    if (error != ERROR_MOD_NOT_FOUND) return text;
    std::set<std::string> seen;
    const std::string missing = MissingImport(path, 3, seen);
    if (missing.empty()) return text;
    return text + ": it imports " + missing + ", which is neither beside it nor in the system folder";
}

}  // namespace tq::quorvel::host
