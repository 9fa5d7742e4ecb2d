// Settings file reader. Sections of this file, in the order of loading:
//   character classes and trimming
//   LineSplitter: cuts the raw bytes into lines (CR, LF, NUL endings; CR LF / LF CR pairs)
//   ApplyLine: the line grammar (comment, section header, key line)
//   JoinContinuationKeys: "<base> Line1", "<base> Line2"... become one key
//   Load: opening, byte-order marks, chunked reading
//   lookups and number reading
#include "osdep/SettingsDocument.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

namespace tq {
namespace pql {
namespace osdep {

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::size_t SkipBlanks(const char* text, std::size_t pos, std::size_t size) {
    while (pos < size && IsBlank(text[pos])) ++pos;
    return pos;
}

// Length of text[begin, end) once trailing blanks are dropped, measured from begin.
std::size_t TrimmedEnd(const char* text, std::size_t begin, std::size_t end) {
    while (end > begin && IsBlank(text[end - 1])) --end;
    return end;
}

bool IsLineEnding(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// Cuts a byte stream given in chunks into lines and hands each to `sink`. A line ends at CR, LF
// or NUL; right after an ending, one ending character different from it is the second half of a
// pair and is skipped. The stream starts as if a NUL had just ended a line.
template <class Sink>
class LineSplitter {
public:
    explicit LineSplitter(Sink lineSink) : sink(lineSink) { line.reserve(256); }

    void Feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) Take(data[i]);
    }

    // The last line needs no ending; nothing follows a final ending.
    void Finish() {
        if (!line.empty()) sink(line);
        line.clear();
    }

private:
    void Take(char c) {
        const bool ending = IsLineEnding(c);
        if (pairPending) {
            pairPending = false;
            if (ending && c != previousEnding) return;
        }
        if (ending) {
            sink(line);
            line.clear();
            previousEnding = c;
            pairPending = true;
            return;
        }
        if (line.size() == line.capacity()) line.reserve(line.capacity() * 2);
        line.push_back(c);
    }

    Sink sink;
    std::string line;
    char previousEnding = '\0';
    bool pairPending = true;
};

// "<base> Line<digits>" with the digits running to the end and fitting a signed 32-bit value.
bool ParseContinuationName(const std::string& name, std::string& base, std::int32_t& number) {
    static const char marker[] = " Line";
    const std::size_t at = name.find(marker);
    if (at == std::string::npos) return false;
    const std::size_t digits = at + sizeof marker - 1;
    if (digits == name.size()) return false;
    std::int32_t value = 0;
    for (std::size_t i = digits; i < name.size(); ++i) {
        if (!IsDigit(name[i])) return false;
        const int digit = name[i] - '0';
        if (value > (INT32_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    base.assign(name, 0, at);
    number = value;
    return true;
}

void JoinSectionContinuations(SettingsSection& section) {
    std::vector<SettingsKey> joined;
    joined.reserve(section.keys.size());
    std::string base;
    std::int32_t number = 0;
    const std::size_t count = section.keys.size();
    for (std::size_t i = 0; i < count; ++i) {
        const SettingsKey& key = section.keys[i];
        if (!ParseContinuationName(key.name, base, number) || number != 1) {
            joined.push_back(key);
            continue;
        }
        SettingsKey run{base, key.value};
        std::string nextBase;
        while (i + 1 < count && ParseContinuationName(section.keys[i + 1].name, nextBase, number) && number != 1) {
            run.value += section.keys[++i].value;
        }
        joined.push_back(std::move(run));
    }
    section.keys.swap(joined);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t ChunkSize = 2084;

}  // namespace

bool SettingsNamesMatch(const std::string& a, const char* b) {
    if (b == nullptr) b = "";
    const std::size_t bSize = std::char_traits<char>::length(b);
    const std::size_t aBegin = SkipBlanks(a.data(), 0, a.size());
    const std::size_t aEnd = TrimmedEnd(a.data(), aBegin, a.size());
    const std::size_t bBegin = SkipBlanks(b, 0, bSize);
    const std::size_t bEnd = TrimmedEnd(b, bBegin, bSize);
    if (aEnd - aBegin != bEnd - bBegin) return false;
    for (std::size_t i = 0; i < aEnd - aBegin; ++i) {
        if (Upper(a[aBegin + i]) != Upper(b[bBegin + i])) return false;
    }
    return true;
}

void SettingsDocument::Clear() {
    sections.clear();
    lastSection = npos;
    currentSection = npos;
}

std::size_t SettingsDocument::IndexOfSection(const std::string& name) const {
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (SettingsNamesMatch(sections[i].name, name.c_str())) return i;
    }
    return npos;
}

void SettingsDocument::ApplyLine(const std::string& line) {
    const char* text = line.data();
    const std::size_t size = line.size();
    std::size_t pos = SkipBlanks(text, 0, size);
    if (pos == size || text[pos] == ';') return;

    if (text[pos] == '[') {
        pos = SkipBlanks(text, pos + 1, size);
        const std::size_t close = line.find(']', pos);
        if (close == std::string::npos) return;
        const std::size_t end = TrimmedEnd(text, pos, close);
        if (end == pos) return;
        std::string name(line, pos, end - pos);
        std::size_t index = IndexOfSection(name);
        if (index == npos) {
            sections.push_back(SettingsSection{std::move(name), {}});
            index = sections.size() - 1;
        }
        currentSection = index;
        return;
    }

    const std::size_t equals = line.find('=', pos);
    if (equals == std::string::npos) return;
    const std::size_t keyEnd = TrimmedEnd(text, pos, equals);
    if (keyEnd == pos) return;
    const std::size_t valueBegin = SkipBlanks(text, equals + 1, size);
    std::size_t valueEnd = TrimmedEnd(text, valueBegin, size);
    if (valueEnd == valueBegin || currentSection == npos) return;
    std::size_t quotedBegin = valueBegin;
    if (valueEnd - valueBegin >= 2 && text[valueBegin] == '"' && text[valueEnd - 1] == '"') {
        ++quotedBegin;
        --valueEnd;
    }

    std::string name(line, pos, keyEnd - pos);
    std::string value(line, quotedBegin, valueEnd - quotedBegin);
    std::vector<SettingsKey>& keys = sections[currentSection].keys;
    for (SettingsKey& key : keys) {
        if (SettingsNamesMatch(key.name, name.c_str())) {
            key.value.swap(value);
            return;
        }
    }
    keys.push_back(SettingsKey{std::move(name), std::move(value)});
}

void SettingsDocument::JoinContinuationKeys() {
    for (SettingsSection& section : sections) JoinSectionContinuations(section);
}

int SettingsDocument::Load(const char* path) {
    Clear();
    if (path == nullptr || *path == '\0') return LoadNoFile;
    errno = 0;
    UniqueFile file(std::fopen(path, "rb"));
    if (!file) return errno == ENOENT ? LoadNoFile : LoadCannotOpen;

    try {
        unsigned char head[4] = {0, 0, 0, 0};
        const std::size_t headSize = std::fread(head, 1, sizeof head, file.get());
        if (headSize < sizeof head && std::ferror(file.get())) return LoadReadError;
        if (headSize == 4 && ((head[0] == 0xFF && head[1] == 0xFE && head[2] == 0 && head[3] == 0) ||
                              (head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF))) {
            return LoadUnicodeFile;
        }
        long start = 0;
        if (headSize >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
            start = 3;
        } else if (headSize >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
            return LoadUnicodeFile;
        }
        if (std::fseek(file.get(), start, SEEK_SET) != 0) return LoadSeekFailed;

        auto apply = [this](const std::string& line) { ApplyLine(line); };
        LineSplitter<decltype(apply)> splitter(apply);
        char chunk[ChunkSize];
        for (;;) {
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
            splitter.Feed(chunk, got);
            if (got < sizeof chunk) break;
        }
        if (std::ferror(file.get())) return LoadReadError;
        splitter.Finish();
        JoinContinuationKeys();
        return LoadOk;
    } catch (const std::bad_alloc&) {
        return LoadOutOfMemory;
    }
}

const SettingsSection* SettingsDocument::FindSection(const char* name) {
    if (lastSection != npos && SettingsNamesMatch(sections[lastSection].name, name)) {
        return &sections[lastSection];
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (SettingsNamesMatch(sections[i].name, name)) {
            lastSection = i;
            return &sections[i];
        }
    }
    return nullptr;
}

const SettingsKey* SettingsDocument::FindKey(const SettingsSection& section, const char* name) {
    for (const SettingsKey& key : section.keys) {
        if (SettingsNamesMatch(key.name, name)) return &key;
    }
    return nullptr;
}

int SettingsDocument::GetInteger(const char* sectionName, const char* keyName, std::uint32_t& out) {
    const SettingsSection* section = FindSection(sectionName);
    if (section == nullptr) return 0;
    const SettingsKey* key = FindKey(*section, keyName);
    if (key == nullptr) return 0;

    const char* text = key->value.data();
    const std::size_t size = key->value.size();
    std::size_t pos = SkipBlanks(text, 0, size);
    if (pos == size) return 0;
    bool minus = false;
    if (text[pos] == '+' || text[pos] == '-') {
        minus = text[pos] == '-';
        ++pos;
    }
    if (pos == size || !IsDigit(text[pos])) return NumberInvalid;
    std::uint32_t value = 0;
    for (; pos < size && IsDigit(text[pos]); ++pos) {
        const std::uint32_t digit = static_cast<std::uint32_t>(text[pos] - '0');
        if (value > (UINT32_MAX - digit) / 10) return NumberInvalid;
        value = value * 10 + digit;
    }
    if (SkipBlanks(text, pos, size) != size || minus) return NumberInvalid;
    out = value;
    return 1;
}

}  // namespace osdep
}  // namespace pql
}  // namespace tq
