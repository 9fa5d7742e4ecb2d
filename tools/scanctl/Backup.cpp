#include "Backup.h"

#include <cstdio>
#include <cstring>

#include <windows.h>

#include "Commands.h"
#include "Modules.h"
#include "ScanCtl.h"

namespace scanctl {

namespace {

std::string DatedName() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char name[64];
    std::snprintf(name, sizeof name, "scanctl-backup-%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    return name;
}

bool MakeFolder(const std::string& path, DWORD& error) {
    const std::u16string wide = Utf16(path);
    const bool made = CreateDirectoryW(reinterpret_cast<const wchar_t*>(wide.c_str()), nullptr) != 0;
    error = made ? 0 : GetLastError();
    return made;
}

}  // namespace

std::string BackupFileName(const std::string& target) {
    std::string name;
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || std::strchr("\\/:*?\"<>|%", c) != nullptr) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            name += escaped;
        } else {
            name += c;
        }
    }
    return name + ".xml";
}

BackupFolder::BackupFolder(std::string folder) : asked_(std::move(folder)) {}

// A folder given is used as it is (made when missing); the dated one is always new.
void BackupFolder::Make() {
    DWORD error = 0;
    if (!asked_.empty()) {
        if (!MakeFolder(asked_, error) && error != ERROR_ALREADY_EXISTS) {
            throw ToolError("cannot make the backup folder '" + asked_ + "' (" + SystemError(error) +
                            "): nothing was changed");
        }
        folder_ = asked_;
        return;
    }
    const std::string base = DatedName();
    for (int n = 1; n < 100; ++n) {
        const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
        if (MakeFolder(candidate, error)) {
            folder_ = candidate;
            return;
        }
        if (error != ERROR_ALREADY_EXISTS) break;
    }
    throw ToolError("cannot make a backup folder " + base + " in the current folder (" + SystemError(error) +
                    "): nothing was changed");
}

std::string BackupFolder::Keep(const std::string& target, const std::vector<std::uint8_t>& bytes) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (folder_.empty()) Make();
    const std::string path = folder_ + "\\" + BackupFileName(target);
    try {
        WriteFileBytes(path, bytes);
    } catch (const std::exception& error) {
        throw ToolError(std::string("its configuration could not be kept: ") + error.what() + "; nothing was changed");
    }
    ++count_;
    return path;
}

std::string BackupFolder::Folder() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return folder_;
}

std::size_t BackupFolder::Count() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return count_;
}

}  // namespace scanctl
