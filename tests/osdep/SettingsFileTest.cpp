// The settings-file reader on real files: return codes, byte-order marks, line endings, the
// line grammar, continuation keys and number reading.
#include <gtest/gtest.h>

#include <random>

#include "TempDirectory.h"
#include "osdep/SettingsDocument.h"
#include "osdep/SettingsFile.h"

using namespace tq::pql;
using namespace tq::pql::osdep;
using qv::test::TempDirectory;

namespace {

const char Key[] = "LocalAdapterCacheTimeoutSeconds";

struct Loaded {
    int code;
    SettingsDocument document;
};

// The folder and its file are removed when this function returns. The callers query the document
// afterwards, so it must have taken in everything it needs during Load.
Loaded Load(const std::string& bytes) {
    TempDirectory folder;
    Loaded result;
    result.code = result.document.Load(folder.Write("sorvan.ini", bytes).c_str());
    return result;
}

// GetInteger of the timeout key in "Shared" for a file of `bytes`; `value` receives the number.
int Timeout(const std::string& bytes, std::uint32_t& value) {
    Loaded loaded = Load(bytes);
    EXPECT_EQ(loaded.code, 0);
    // No test row expects this pattern, so a caller can tell an untouched output from a stored
    // number, including a stored 0.
    value = 0xDEADBEEF;
    return loaded.document.GetInteger("Shared", Key, value);
}

// The "name=value" list of a section, for compact expectations; "<none>" if it is missing.
std::string Keys(SettingsDocument& document, const char* section) {
    const SettingsSection* found = document.FindSection(section);
    if (found == nullptr) return "<none>";
    std::string out;
    for (const SettingsKey& key : found->keys) out += (out.empty() ? "" : "|") + key.name + "=" + key.value;
    return out;
}

}  // namespace

TEST(SettingsDocumentTest, LoadReturnCodes) {
    TempDirectory folder;
    // One document serves all calls. The failed loads before the empty file must not spoil it:
    // that load still succeeds and leaves no sections.
    SettingsDocument document;
    EXPECT_EQ(document.Load(nullptr), -22);
    EXPECT_EQ(document.Load(""), -22);
    EXPECT_EQ(document.Load(folder.File("absent.ini").c_str()), -22);
    EXPECT_EQ(document.Load(folder.Path().c_str()), -5001) << "a folder exists but cannot be opened as a file";
    EXPECT_EQ(document.Load(folder.Write("empty.ini", "").c_str()), 0);
    EXPECT_TRUE(document.Sections().empty());
}

TEST(SettingsDocumentTest, ByteOrderMarks) {
    const std::string body = "[Shared]\r\nLocalAdapterCacheTimeoutSeconds=30\r\n";
    // Explicit lengths are needed for the marks that contain zero bytes. The UTF-16 and UTF-32
    // marks, in both byte orders, are refused with -3. The UTF-8 mark is skipped, since the
    // section header right behind it must still be recognised.
    const std::pair<std::string, int> marks[] = {
        {std::string("\xFF\xFE", 2), -3},     {std::string("\xFE\xFF", 2), -3},    {std::string("\xFF\xFE\0\0", 4), -3},
        {std::string("\0\0\xFE\xFF", 4), -3}, {std::string("\xEF\xBB\xBF", 3), 0}, {std::string(), 0},
    };
    for (const auto& [mark, code] : marks) {
        SCOPED_TRACE(code);
        Loaded loaded = Load(mark + body);
        EXPECT_EQ(loaded.code, code);
        std::uint32_t value = 0;
        // A refused file must also leave nothing to query: the key stands in the bytes, yet the
        // lookup reports it as absent.
        EXPECT_EQ(loaded.document.GetInteger("Shared", Key, value), code == 0 ? 1 : 0);
        if (code == 0) {
            EXPECT_EQ(value, 30u);
        }
    }
    EXPECT_EQ(Load(std::string("\xFF\xFE", 2)).code, -3) << "a file that is only a mark";
    EXPECT_EQ(Load(std::string("\xEF\xBB", 2)).code, 0) << "half a UTF-8 mark is text";
    // One byte cannot complete the two-byte mark FF FE, so it is read as text as well.
    EXPECT_EQ(Load(std::string("\xFF", 1)).code, 0);
}

TEST(SettingsDocumentTest, NumberReading) {
    struct Row {
        const char* text;
        int code;  // 1 found, 0 absent or blank, -5022 not a number
        std::uint32_t value;
    };
    // The rows fix the number grammar: blanks are trimmed outside and inside one pair of double
    // quotes, then one plus sign and decimal digits may follow. Leading zeros are fine. 4294967295
    // is the largest 32-bit value, so 4294967296 is refused rather than wrapped to 0. A lone quote
    // is no pair and gives -5022, while a pair with nothing or a blank inside counts as absent.
    const Row rows[] = {
        {"30", 1, 30},
        {"\"30\"", 1, 30},
        {"+30", 1, 30},
        {"  30  ", 1, 30},
        {"\" 30 \"", 1, 30},
        {"00030", 1, 30},
        {"0", 1, 0},
        {"4294967295", 1, 4294967295u},
        {"-30", -5022, 0},
        {"-0", -5022, 0},
        {"3 0", -5022, 0},
        {"30s", -5022, 0},
        {"0x1E", -5022, 0},
        {"4294967296", -5022, 0},
        {"99999999999", -5022, 0},
        {"'30'", -5022, 0},
        {"+", -5022, 0},
        {"++3", -5022, 0},
        {"+ 3", -5022, 0},
        {"\"", -5022, 0},
        {"\"\"", 0, 0},
        {"", 0, 0},
        {"\" \"", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::uint32_t value = 0;
        EXPECT_EQ(Timeout(std::string("[Shared]\n") + Key + "=" + row.text + "\n", value), row.code);
        EXPECT_EQ(value, row.code == 1 ? row.value : 0xDEADBEEFu) << "only a found number is stored";
    }
    // A missing key and a missing section give the same code 0, so callers cannot tell them apart
    // by it.
    std::uint32_t value = 0;
    EXPECT_EQ(Timeout("[Shared]\nOther=5\n", value), 0);
    EXPECT_EQ(Timeout("[Other]\nLocalAdapterCacheTimeoutSeconds=5\n", value), 0);
}

TEST(SettingsDocumentTest, SectionsAndKeyLines) {
    Loaded loaded = Load(
        "Before=1\n"
        "[  Shared  ]  trailing text\n"
        "A=1\n"
        "[Broken\n"
        "B = 2\n"
        "; C=3\n"
        "   ;D=4\n"
        "E: 5\n"
        "=6\n"
        "F=\n"
        "G  =  \"  spaced  \"  \n"
        "H='q'\n"
        "[]\n"
        "[ ]\n"
        "I=9\n"
        "[other]\n"
        "X=1\n"
        "[SHARED]\n"
        "a=10\n"
        "J=x=y\n");
    ASSERT_EQ(loaded.code, 0);
    // The later "[SHARED]" reopens the first section instead of adding one, and "a=10" replaces
    // the value of A while its place and spelling stay. Double quotes are removed and protect the
    // blanks inside them, single quotes stay, and J is split at its first equals sign.
    EXPECT_EQ(Keys(loaded.document, "Shared"), "A=10|B=2|G=  spaced  |H='q'|I=9|J=x=y");
    EXPECT_EQ(Keys(loaded.document, " other "), "X=1");
    EXPECT_EQ(loaded.document.Sections().size(), 2u);
    EXPECT_EQ(loaded.document.Sections()[0].name, "Shared");
}

TEST(SettingsDocumentTest, LowerCaseNamesWithBlanksAreFound) {
    std::uint32_t value = 0;
    EXPECT_EQ(Timeout("[ shared ]\n  localadaptercachetimeoutseconds   =   45\n", value), 1);
    EXPECT_EQ(value, 45u);
    // Case and outer blanks are ignored in the file and in the query, but the middle blank belongs
    // to the name. So "  sh ARED " finds "Sh ared" and "Shared" does not.
    Loaded loaded = Load("[Sh ared]\nK=1\n");
    EXPECT_EQ(loaded.document.FindSection("Shared"), nullptr) << "blanks inside a name count";
    EXPECT_NE(loaded.document.FindSection("  sh ARED "), nullptr);
}

TEST(SettingsDocumentTest, LineEndingsReadTheSame) {
    // The last ending is built from a count and a character because the literal "\0" would turn
    // into an empty string.
    const std::string endings[] = {"\r\n", "\n", "\r", "\n\r", std::string(1, '\0')};
    for (const std::string& end : endings) {
        // One, two and three endings in a row must separate keys equally well, so blank lines
        // vanish. The last key has no ending at all, which makes the end of the file finish a line
        // too.
        Loaded loaded = Load("[Shared]" + end + "A=1" + end + end + "B=2" + end + end + end + "C=3");
        EXPECT_EQ(Keys(loaded.document, "Shared"), "A=1|B=2|C=3") << static_cast<int>(end[0]);
    }
    Loaded mixed = Load("\r\n[Shared]\n\rA=1\r\r\nB=2\n\n\rC=3\r\n");
    EXPECT_EQ(Keys(mixed.document, "Shared"), "A=1|B=2|C=3");
}

TEST(SettingsDocumentTest, LongLinesAreReadWhole) {
    for (std::size_t length : {255u, 256u, 2083u, 2084u, 2085u, 10000u, 100000u}) {
        SCOPED_TRACE(length);
        const std::string value(length, 'v');
        // The 3000 blanks stand on the key's own line, so even the shortest value makes a line of
        // 3000 + 5 + 255 = 3260 characters. If a long line were cut, the value would be short or
        // its rest would be read as another line; the exact key count and the key "After" guard
        // against both.
        Loaded loaded = Load("[Shared]\r\n" + std::string(3000, ' ') + "Long=" + value + "\r\nAfter=1");
        const SettingsSection* section = loaded.document.FindSection("Shared");
        ASSERT_NE(section, nullptr);
        ASSERT_EQ(section->keys.size(), 2u);
        EXPECT_EQ(section->keys[0].value, value);
        EXPECT_EQ(section->keys[1].name, "After");
    }
}

// A run starts at line number 1 and takes every directly following continuation key whose
// number is not 1, whatever its base name and number.
TEST(SettingsDocumentTest, ContinuationKeysAreJoined) {
    // Runs follow position and number, not the base name. "Note Line2" joins the Text run, and the
    // A run takes numbers 7 and 3 in file order, giving "abc". "F Line01" has the number 1, so it
    // starts a new run instead of joining E.
    Loaded loaded = Load(
        "[S]\n"
        "Text Line1=Hello,\n"
        "Text Line2=world\n"
        "Note Line2=!\n"
        "A Line1=a\n"
        "B Line7=b\n"
        "C Line3=c\n"
        "Plain=p\n"
        "D Line2=not joined\n"
        "E Line1=e1\n"
        "F Line01=f1\n"
        "F Line2=f2\n"
        "G Line=g\n"
        "H Line1x=h\n"
        "I Line99999999999=i\n"
        "J Line Line1=j\n");
    ASSERT_EQ(loaded.code, 0);
    // The key that starts a run loses its suffix even when nothing joins it, as E shows. "Plain"
    // ends the run before it, so "D Line2" has nothing to join and keeps its full name. "G Line"
    // and "H Line1x" carry no proper number, and "J Line Line1" does not start a run either.
    EXPECT_EQ(Keys(loaded.document, "S"),
              "Text=Hello,world!|A=abc|Plain=p|D Line2=not joined|E=e1|F=f1f2|G Line=g|"
              "H Line1x=h|I Line99999999999=i|J Line Line1=j");
}

TEST(SettingsDocumentTest, AnyBytesAreReadSafely) {
    // The fixed seed produces the same 200 inputs on each run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 6000, '\0');
        const char* alphabet = round % 2 == 0 ? "[]=;\" \t\r\n\0abLine1" : nullptr;
        // The literal has 17 characters including its inner zero byte; the 18th index is its
        // terminator, so zero bytes are drawn twice as often as the others. Even rounds stress the
        // grammar this way, odd rounds use arbitrary bytes.
        for (char& c : bytes) c = alphabet != nullptr ? alphabet[random() % 18] : static_cast<char>(random());
        Loaded loaded = Load(bytes);
        // Besides success, -3 is possible because random bytes can happen to begin with a refused
        // byte-order mark.
        ASSERT_TRUE(loaded.code == 0 || loaded.code == -3) << loaded.code;
        std::uint32_t value = 0;
        const int code = loaded.document.GetInteger("Shared", Key, value);
        ASSERT_TRUE(code == 0 || code == 1 || code == -5022);
    }
    EXPECT_EQ(Load(std::string(200000, 'x')).code, 0) << "a file without any line end";
}

TEST(SettingsFileTest, AbsentValuesAndDefaults) {
    TempDirectory folder;
    const std::string path = folder.Write("sorvan.ini",
                                          "[Shared]\nLocalAdapterCacheTimeoutSeconds=4294967295\nBad=-1\n"
                                          "[Corvane]\nDefault=7\nNamed=8\n");
    const SettingsFile settings(StringBase<char>(path.c_str()), StringBase<char>("Shared"));
    EXPECT_TRUE(settings.IsLoaded());
    EXPECT_EQ(settings.Section(), StringBase<char>("Shared"));
    std::int32_t value = 0;
    // The text is read as an unsigned number and its bits are kept in the signed result, so
    // 4294967295 arrives as -1. The return value, not the number, tells success from failure.
    ASSERT_TRUE(settings.GetInteger(settings.Section(), StringBase<char>(Key), value));
    EXPECT_EQ(value, -1) << "the value's 32-bit pattern";
    // The text "-1" is no valid number for the reader, even though -1 can be a result, as just
    // shown.
    EXPECT_FALSE(settings.GetInteger(settings.Section(), StringBase<char>("Bad"), value));
    EXPECT_FALSE(settings.GetInteger(settings.Section(), StringBase<char>("Missing"), value));
    // With both names left empty the lookup uses section "Corvane" and key "Default". Each name
    // has its own fallback, so the next call gives a key and still gets the section by default.
    ASSERT_TRUE(settings.GetInteger(StringBase<char>(), StringBase<char>(), value));
    EXPECT_EQ(value, 7);
    ASSERT_TRUE(settings.GetInteger(StringBase<char>(), StringBase<char>("Named"), value));
    EXPECT_EQ(value, 8);

    // A file that does not exist makes no exception: the object is usable, reports that it is not
    // loaded and answers lookups with false.
    const SettingsFile missing(StringBase<char>(folder.File("none.ini").c_str()), StringBase<char>("Shared"));
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_FALSE(missing.GetInteger(missing.Section(), StringBase<char>(Key), value));
}
