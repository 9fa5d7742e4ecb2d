// Built for Windows and for the native build alike: the folder is made, entered and removed
// through the standard library's file system functions.
#include "TempDirectory.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace qv::test {

namespace fs = std::filesystem;

namespace {

// A folder of a fresh name below the system's temporary folder, made now.
std::string MakeFreshFolder() {
    static std::mt19937 names{std::random_device{}()};
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = base / ("qv_osdep_" + std::to_string(names()));
        std::error_code error;
        if (fs::create_directory(folder, error)) {
            return folder.string();
        }
    }
    throw std::runtime_error("cannot create a folder in " + base.string());
}

}  // namespace

TempDirectory::TempDirectory(bool makeCurrent) : path(MakeFreshFolder()) {
    if (makeCurrent) {
        previousCurrent = fs::current_path().string();
        fs::current_path(path);
    }
}

TempDirectory::~TempDirectory() {
    std::error_code error;
    if (!previousCurrent.empty()) {
        fs::current_path(previousCurrent, error);
    }
    fs::remove_all(path, error);
}

std::string TempDirectory::File(const std::string& name) const { return (fs::path(path) / name).string(); }

std::string TempDirectory::Write(const std::string& name, const std::string& bytes) const {
    const std::string full = File(name);
    std::FILE* file = std::fopen(full.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + full);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return full;
}

}  // namespace qv::test
