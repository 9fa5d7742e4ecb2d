#include "TempDirectory.h"

#include <cstdio>
#include <stdexcept>

#include "foundation/Win32.h"

namespace qv::test {

namespace {

void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            const std::string full = path + "\\" + name;
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                RemoveTree(full);
            } else {
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryA(path.c_str());
}

}  // namespace

TempDirectory::TempDirectory(bool makeCurrent) {
    static unsigned counter = 0;
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    path = std::string(base) + "qv_osdep_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
    if (!CreateDirectoryA(path.c_str(), nullptr)) throw std::runtime_error("cannot create " + path);
    if (makeCurrent) {
        char current[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, current);
        previousCurrent = current;
        SetCurrentDirectoryA(path.c_str());
    }
}

TempDirectory::~TempDirectory() {
    if (!previousCurrent.empty()) SetCurrentDirectoryA(previousCurrent.c_str());
    RemoveTree(path);
}

std::string TempDirectory::File(const std::string& name) const { return path + "\\" + name; }

std::string TempDirectory::Write(const std::string& name, const std::string& bytes) const {
    const std::string full = File(name);
    std::FILE* file = std::fopen(full.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + full);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return full;
}

}  // namespace qv::test
