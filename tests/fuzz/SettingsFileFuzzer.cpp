// The settings-file reader on any file content: the load answers one of its codes, every
// section and key it read is found again by its own name, and a number is read exactly when
// the value is one (blanks around, an optional plus sign, decimal digits up to 4294967295).
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzCheck.h"
#include "foundation/StringBase.h"
#include "osdep/SettingsDocument.h"
#include "osdep/SettingsFile.h"

namespace {

using qv::fuzz::Require;
using tq::pql::StringBase;
using tq::pql::osdep::SettingsDocument;
using tq::pql::osdep::SettingsFile;
using tq::pql::osdep::SettingsKey;
using tq::pql::osdep::SettingsNamesMatch;
using tq::pql::osdep::SettingsSection;

// A file that holds the input: an anonymous memory file reached through its descriptor's path.
class InputFile {
public:
    InputFile(const std::uint8_t* data, std::size_t size) {
        fd_ = memfd_create("settings", 0);
        Require(fd_ >= 0, "a memory file is made");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fd_, data + done, size - done);
            Require(n > 0, "the input is written");
            done += static_cast<std::size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~InputFile() { close(fd_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const char* Path() const { return path_.c_str(); }

private:
    int fd_ = -1;
    std::string path_;
};

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// What GetInteger must answer for a stored value: 1 and the number, 0 for a blank value,
// NumberInvalid for anything else.
int ExpectedNumber(const std::string& value, std::uint32_t& number) {
    std::size_t first = 0;
    std::size_t last = value.size();
    while (first < last && IsBlank(value[first])) ++first;
    while (last > first && IsBlank(value[last - 1])) --last;
    if (first == last) return 0;
    if (value[first] == '+') ++first;
    if (first == last) return SettingsDocument::NumberInvalid;
    std::uint64_t n = 0;
    for (std::size_t i = first; i < last; ++i) {
        if (value[i] < '0' || value[i] > '9') return SettingsDocument::NumberInvalid;
        n = n * 10 + static_cast<std::uint64_t>(value[i] - '0');
        if (n > 0xFFFFFFFFu) return SettingsDocument::NumberInvalid;
    }
    number = static_cast<std::uint32_t>(n);
    return 1;
}

void CheckDocument(SettingsDocument& document) {
    for (const SettingsSection& section : document.Sections()) {
        Require(SettingsNamesMatch(section.name, section.name.c_str()), "a section name matches itself");
        const SettingsSection* found = document.FindSection(section.name.c_str());
        Require(found != nullptr && SettingsNamesMatch(found->name, section.name.c_str()),
                "every section is found by its name");
        if (found != &section) continue;  // a later section of the same name
        for (const SettingsKey& key : section.keys) {
            const SettingsKey* foundKey = SettingsDocument::FindKey(*found, key.name.c_str());
            Require(foundKey != nullptr && SettingsNamesMatch(foundKey->name, key.name.c_str()),
                    "every key is found by its name");
            std::uint32_t expected = 0;
            const int answer = ExpectedNumber(foundKey->value, expected);
            std::uint32_t number = 0xA5A5A5A5u;
            Require(document.GetInteger(section.name.c_str(), key.name.c_str(), number) == answer,
                    "GetInteger answers by the value's form");
            Require(answer != 1 || number == expected, "GetInteger reads the value's number");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qv::fuzz::TaskMemoryBalance balance;
    const InputFile file(data, size);
    SettingsDocument document;
    const int code = document.Load(file.Path());
    Require(code == SettingsDocument::LoadOk || code == SettingsDocument::LoadUnicodeFile ||
                code == SettingsDocument::LoadOutOfMemory || code == SettingsDocument::LoadReadError,
            "Load answers one of its codes");
    CheckDocument(document);

    // The owner of the library's reads: a failed load reads as an empty document.
    const SettingsFile settings{StringBase<char>(file.Path()), StringBase<char>("Corvane")};
    Require(settings.IsLoaded() == (code == SettingsDocument::LoadOk), "SettingsFile reports the load");
    if (code == SettingsDocument::LoadOk && !document.Sections().empty()) {
        const SettingsSection& section = document.Sections().front();
        for (const SettingsKey& key : section.keys) {
            std::uint32_t expected = 0;
            const SettingsKey* found = SettingsDocument::FindKey(section, key.name.c_str());
            const bool number = ExpectedNumber(found->value, expected) == 1;
            std::int32_t value = 0;
            if (section.name.empty() || key.name.empty()) continue;  // empty names mean the defaults
            Require(settings.GetInteger(StringBase<char>(section.name.c_str()), StringBase<char>(key.name.c_str()),
                                        value) == number,
                    "SettingsFile reads what the document holds");
            Require(!number || static_cast<std::uint32_t>(value) == expected, "SettingsFile reads the number");
        }
    }
    return 0;
}
