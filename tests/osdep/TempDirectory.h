// A fresh folder below the system's temporary folder for one test, removed with its files at
// the end; optionally the process's current directory while it lives.
#pragma once

#include <string>

namespace qv::test {

class TempDirectory {
public:
    explicit TempDirectory(bool makeCurrent = false);
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& Path() const { return path; }
    // Full path of `name` inside the folder.
    std::string File(const std::string& name) const;
    // Writes `bytes` as the whole content of `name`; returns its full path.
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    std::string path;
    std::string previousCurrent;
};

}  // namespace qv::test
