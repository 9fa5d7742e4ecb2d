// apply's backups: before apply changes a target, the configuration it read there is kept in a
// file of its own, as doc fetch would write it, so that `doc show` reads it and `apply` takes it
// as the desired state to go back.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace scanctl {

class BackupFolder {
public:
    // `folder` empty: "scanctl-backup-YYYYMMDD-HHMMSS" in the current folder (a "-2", "-3", ...
    // after it when that exists). The folder is made when the first file is kept.
    explicit BackupFolder(std::string folder);
    BackupFolder(const BackupFolder&) = delete;
    BackupFolder& operator=(const BackupFolder&) = delete;

    // Writes `bytes` to the target's file and answers its path; throws ToolError when the folder
    // cannot be made or the file cannot be written. Safe to call from several workers.
    std::string Keep(const std::string& target, const std::vector<std::uint8_t>& bytes);
    // The folder, once a file was kept there; else empty.
    std::string Folder() const;
    std::size_t Count() const;

private:
    void Make();

    mutable std::mutex lock_;
    std::string asked_;
    std::string folder_;
    std::size_t count_ = 0;
};

// The file name of a target's backup: the name with the characters that a file name cannot
// hold (\ / : * ? " < > | and control characters) written as %XX, then ".xml".
std::string BackupFileName(const std::string& target);

}  // namespace scanctl
