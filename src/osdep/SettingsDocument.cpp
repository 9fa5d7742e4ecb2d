// Settings file reader. Sections of this file, in the order of loading:
//   character classes and trimming
//   LineSplitter: cuts the raw bytes into lines (CR, LF, NUL endings; CR LF / LF CR pairs)
//   ApplyLine: the line grammar (comment, section header, key line)
//   JoinContinuationKeys: "<base> Line1", "<base> Line2"... become one key
//   Load: opening, byte-order marks (SkipByteOrderMark), chunked reading (ReadLines)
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
    explicit LineSplitter(Sink lineSink) : sink_(lineSink) { line_.reserve(InitialLineCapacity); }

    void Feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) Take(data[i]);
    }

    // The last line needs no ending; nothing follows a final ending.
    void Finish() {
        if (!line_.empty()) sink_(line_);
        line_.clear();
    }

private:
    void Take(char c) {
        const bool ending = IsLineEnding(c);
        if (pairPending_) {
            pairPending_ = false;
            if (ending && c != previousEnding_) return;
        }
        if (ending) {
            sink_(line_);
            line_.clear();
            previousEnding_ = c;
            pairPending_ = true;
            return;
        }
        if (line_.size() == line_.capacity()) line_.reserve(line_.capacity() * 2);
        line_.push_back(c);
    }

    // The line buffer starts this large and doubles whenever a line does not fit.
    static constexpr std::size_t InitialLineCapacity = 256;

    Sink sink_;
    std::string line_;
    char previousEnding_ = '\0';
    bool pairPending_ = true;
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

// The file is read in chunks of this many bytes, the reader's traditional buffer size; lines
// run across chunk borders freely, so the size bounds only the memory of one read.
constexpr std::size_t ChunkSize = 2084;

// The byte-order marks at the start of a file: UTF-8 is skipped, UTF-16 and UTF-32 refused.
enum class ByteOrderMark { None, Utf8, Unicode };

ByteOrderMark ByteOrderMarkOf(const unsigned char* head, std::size_t size) {
    if (size == 4 && ((head[0] == 0xFF && head[1] == 0xFE && head[2] == 0 && head[3] == 0) ||
                      (head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF))) {
        return ByteOrderMark::Unicode;
    }
    if (size >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) return ByteOrderMark::Utf8;
    if (size >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
        return ByteOrderMark::Unicode;
    }
    return ByteOrderMark::None;
}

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
    sections_.clear();
    lastSection_ = npos;
    currentSection_ = npos;
}

std::size_t SettingsDocument::IndexOfSection(const std::string& name) const {
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (SettingsNamesMatch(sections_[i].name, name.c_str())) return i;
    }
    return npos;
}

void SettingsDocument::ApplyLine(const std::string& line) {
    const std::size_t pos = SkipBlanks(line.data(), 0, line.size());
    if (pos == line.size() || line[pos] == ';') return;
    if (line[pos] == '[') {
        ApplySectionHeader(line, pos + 1);
    } else {
        ApplyKeyLine(line, pos);
    }
}

// "[name]": the section of that name (a new one when none matches) takes the key lines that
// follow. A header without "]" or with a blank name is ignored.
void SettingsDocument::ApplySectionHeader(const std::string& line, std::size_t pos) {
    const char* text = line.data();
    pos = SkipBlanks(text, pos, line.size());
    const std::size_t close = line.find(']', pos);
    if (close == std::string::npos) return;
    const std::size_t end = TrimmedEnd(text, pos, close);
    if (end == pos) return;
    std::string name(line, pos, end - pos);
    std::size_t index = IndexOfSection(name);
    if (index == npos) {
        sections_.push_back(SettingsSection{std::move(name), {}});
        index = sections_.size() - 1;
    }
    currentSection_ = index;
}

// "name = value" in the current section: a key of the same name takes the new value. Lines
// without "=", with a blank name or value, or before any section are ignored; one pair of
// enclosing double quotes is dropped from the value.
void SettingsDocument::ApplyKeyLine(const std::string& line, std::size_t pos) {
    const char* text = line.data();
    const std::size_t size = line.size();
    const std::size_t equals = line.find('=', pos);
    if (equals == std::string::npos) return;
    const std::size_t keyEnd = TrimmedEnd(text, pos, equals);
    if (keyEnd == pos) return;
    const std::size_t valueBegin = SkipBlanks(text, equals + 1, size);
    std::size_t valueEnd = TrimmedEnd(text, valueBegin, size);
    if (valueEnd == valueBegin || currentSection_ == npos) return;
    std::size_t quotedBegin = valueBegin;
    if (valueEnd - valueBegin >= 2 && text[valueBegin] == '"' && text[valueEnd - 1] == '"') {
        ++quotedBegin;
        --valueEnd;
    }

    std::string name(line, pos, keyEnd - pos);
    std::string value(line, quotedBegin, valueEnd - quotedBegin);
    std::vector<SettingsKey>& keys = sections_[currentSection_].keys;
    for (SettingsKey& key : keys) {
        if (SettingsNamesMatch(key.name, name.c_str())) {
            key.value.swap(value);
            return;
        }
    }
    keys.push_back(SettingsKey{std::move(name), std::move(value)});
}

void SettingsDocument::JoinContinuationKeys() {
    for (SettingsSection& section : sections_) JoinSectionContinuations(section);
}

int SettingsDocument::Load(const char* path) {
    Clear();
    if (path == nullptr || *path == '\0') return LoadNoFile;
    errno = 0;
    UniqueFile file(std::fopen(path, "rb"));
    if (!file) return errno == ENOENT ? LoadNoFile : LoadCannotOpen;
    try {
        const int start = SkipByteOrderMark(file.get());
        if (start != LoadOk) return start;
        return ReadLines(file.get());
    } catch (const std::bad_alloc&) {
        return LoadOutOfMemory;
    }
}

// Leaves the file at the start of its text: after a UTF-8 byte-order mark, else at its start.
int SettingsDocument::SkipByteOrderMark(std::FILE* file) {
    unsigned char head[4] = {0, 0, 0, 0};
    const std::size_t headSize = std::fread(head, 1, sizeof head, file);
    if (headSize < sizeof head && std::ferror(file)) return LoadReadError;
    const ByteOrderMark mark = ByteOrderMarkOf(head, headSize);
    if (mark == ByteOrderMark::Unicode) return LoadUnicodeFile;
    const long start = mark == ByteOrderMark::Utf8 ? 3 : 0;
    if (std::fseek(file, start, SEEK_SET) != 0) return LoadSeekFailed;
    return LoadOk;
}

// Reads the text in chunks, applies each line, then joins the continuation keys.
int SettingsDocument::ReadLines(std::FILE* file) {
    auto apply = [this](const std::string& line) { ApplyLine(line); };
    LineSplitter<decltype(apply)> splitter(apply);
    char chunk[ChunkSize];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        splitter.Feed(chunk, got);
        if (got < sizeof chunk) break;
    }
    if (std::ferror(file)) return LoadReadError;
    splitter.Finish();
    JoinContinuationKeys();
    return LoadOk;
}

const SettingsSection* SettingsDocument::FindSection(const char* name) {
    if (lastSection_ != npos && SettingsNamesMatch(sections_[lastSection_].name, name)) {
        return &sections_[lastSection_];
    }
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (SettingsNamesMatch(sections_[i].name, name)) {
            lastSection_ = i;
            return &sections_[i];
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
