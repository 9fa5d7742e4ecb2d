// The test folder of the native build: a fresh folder made by mkdtemp below $TMPDIR (or /tmp).
#include "TempDirectory.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace qv::test {

namespace {

// The walk passes a folder after its contents (see the destructor), so std::remove, which deletes
// files and empty folders alike, can take both. A nonzero result ends the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

}  // namespace

TempDirectory::TempDirectory(bool makeCurrent) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/qv_osdep_XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable,
    // zero-terminated copy of the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
    path = name.data();
    if (makeCurrent) {
        std::vector<char> current(4096);
        if (getcwd(current.data(), current.size()) == nullptr || chdir(path.c_str()) != 0) {
            throw std::runtime_error("cannot enter " + path);
        }
        // This stays empty when the folder was not made current; the destructor reads that as
        // nothing to go back to.
        previousCurrent = current.data();
    }
}

TempDirectory::~TempDirectory() {
    // Step out first, so that the process is not left in a deleted folder.
    if (!previousCurrent.empty() && chdir(previousCurrent.c_str()) != 0) std::perror("chdir");
    // FTW_PHYS keeps links from being followed: a link is removed, its target is not.
    nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDirectory::File(const std::string& name) const { return path + "/" + name; }

std::string TempDirectory::Write(const std::string& name, const std::string& bytes) const {
    const std::string full = File(name);
    std::FILE* file = std::fopen(full.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + full);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return full;
}

}  // namespace qv::test
