// Reader of the maker's text settings files: named sections of key/value lines, loaded once into
// memory and then only looked up. Self-contained (standard library only, no OS calls), so it
// builds and is fuzzed natively as well. Text is narrow; blanks are what isspace() says in the
// default locale and names match through toupper().
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tq {
namespace pql {
namespace osdep {

struct SettingsKey {
    std::string name;   // without surrounding blanks
    std::string value;  // without surrounding blanks and one pair of enclosing double quotes
};

struct SettingsSection {
    std::string name;  // the header name, without surrounding blanks
    std::vector<SettingsKey> keys;
};

class SettingsDocument {
public:
    // Return codes of Load() and GetInteger().
    enum : int {
        LoadOk = 0,
        LoadUnicodeFile = -3,  // the file starts with a UTF-16 or UTF-32 byte-order mark
        LoadOutOfMemory = -12,
        LoadNoFile = -22,        // no path, or no such file
        LoadSeekFailed = -23,    // the seek back to the start of the text failed
        LoadCannotOpen = -5001,  // the file exists but cannot be opened
        LoadReadError = -5002,
        NumberInvalid = -5022,  // GetInteger: the value is not a non-negative number
    };

    // Reads the file into this (emptied) document. On a failure the document keeps what was read
    // before it. The file is closed whatever the result.
    int Load(const char* path);

    // First section / key whose name matches `name` (blanks around `name` are ignored), or null.
    // FindSection remembers its last hit, which the next lookup tries first.
    const SettingsSection* FindSection(const char* name);
    static const SettingsKey* FindKey(const SettingsSection& section, const char* name);

    // 1 and `out` set: the value is a number from 0 to 4294967295 (optional "+", blanks around).
    // 0: section or key missing, or the value is blank. NumberInvalid: anything else.
    int GetInteger(const char* sectionName, const char* keyName, std::uint32_t& out);

    const std::vector<SettingsSection>& Sections() const { return sections_; }

private:
    int SkipByteOrderMark(std::FILE* file);
    int ReadLines(std::FILE* file);
    // One line by the grammar: comment, section header or key line; anything else is ignored.
    void ApplyLine(const std::string& line);
    void ApplySectionHeader(const std::string& line, std::size_t pos);
    void ApplyKeyLine(const std::string& line, std::size_t pos);
    // Joins the "<base> Line<n>" continuation keys of every section (the last step of Load()).
    void JoinContinuationKeys();

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::vector<SettingsSection> sections_;
    std::size_t lastSection_ = npos;     // index of the section of the last successful lookup
    std::size_t currentSection_ = npos;  // section that key lines go to while loading

    std::size_t IndexOfSection(const std::string& name) const;
    void Clear();
};

// Name comparison of the settings reader: both stripped of surrounding blanks, then compared
// character by character through toupper().
bool SettingsNamesMatch(const std::string& a, const char* b);

}  // namespace osdep
}  // namespace pql
}  // namespace tq
