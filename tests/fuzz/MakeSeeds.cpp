// Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/): documents that the
// library writes from the test fixtures' configurations, and the texts of the unit tests'
// tables. Run once after a change of the document's form; the output is committed.
//
// usage: make_fuzz_seeds <corpus folder>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "config/CEConfigData.h"
#include "foundation/TaskMemory.h"

namespace {

using qv::test::Wide;
using tq::pql::ByteBuffer;
using tq::pql::CEConfigData;
using tq::pql::ConfFault;

// Writes each seed to its own file in a folder named after its target. Seed functions pass their
// bytes to Put, which builds the path from gRoot, so main sets gRoot and makes that folder before
// calling them. XML seeds come mostly from the library's own writer, while the others are spelled
// out in the byte layout their fuzzer reads. File names are fixed, so a second run overwrites the
// seeds of the first.
std::string gRoot;

void Put(const std::string& target, const std::string& name, const std::string& bytes) {
    const std::string folder = gRoot + "/" + target;
    // The result is ignored because the folder already exists from the second seed of a target on;
    // if it could not be made, fopen fails and reports the path.
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + name;
    // Binary mode and the explicit length in fwrite keep line ends and zero bytes exactly as
    // given.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        // Stops at the first file that cannot be opened; seeds written before it stay on disk.
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void XmlSeeds() {
    CEConfigData example;
    qv::test::FillExample(example);
    Put("xml_round_trip", "example.xml", qv::test::XmlOf(example));
    CEConfigData fresh;
    Put("xml_round_trip", "fresh.xml", qv::test::XmlOf(fresh));

    // Names with the characters the writer escapes, non-ASCII text and several faults.
    CEConfigData names;
    names.SetForcingEnabled(false);
    names.SetForcedVariable(Wide(u"a<b>&\"c'"), true, ByteBuffer("\x00\xFF\x7F", 3));
    names.SetForcedVariable(Wide(u"tab\there, line\nend\r"), true, ByteBuffer("xyz", 3));
    names.SetForcedVariable(Wide(u"caf\u00E9 \u4E2D\u6587 \U0001F600"), false);
    names.SetForcedVariable(Wide(u"]]> and spaces  "), true, ByteBuffer("", 0));
    names.AddFaultConfiguration(ConfFault{-1, 0, 2147483647, 0, -2147483647 - 1});
    names.AddFaultConfiguration(ConfFault{5, 1, 1, 1, 1});
    Put("xml_round_trip", "names.xml", qv::test::XmlOf(names));

    Put("xml_round_trip", "doctype.xml",
        qv::test::Declaration +
            "<!DOCTYPE CEConfig [<!ENTITY n \"Variable\">]>\n<CEConfig>\n"
            "\t<Variable URL=\"&n;&#9;&#10;&#13;\" Enable=\"True\">97*D</Variable>\n"
            "\t<Property Name=\"CPUBasePeriod\"><![CDATA[5]]></Property>\n</CEConfig>\n");
    // Declarations that the reader refuses: entities that expand to more than the text, an
    // external entity as a value, attribute defaults.
    Put("xml_round_trip", "entities.xml",
        "<!DOCTYPE CEConfig [<!ENTITY a \"00000000\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n<CEConfig><Property Name=\"CPUBasePeriod\">&c;5</Property>"
        "</CEConfig>\n");
    Put("xml_round_trip", "external-entity.xml",
        "<!DOCTYPE CEConfig [<!ENTITY period SYSTEM \"period.txt\">]>\n<CEConfig><Property "
        "Name=\"CPUBasePeriod\">&period;</Property></CEConfig>\n");
    Put("xml_round_trip", "attribute-defaults.xml",
        "<!DOCTYPE CEConfig SYSTEM \"ceconfig.dtd\" [<!ATTLIST Variable URL CDATA \"v\" Enable CDATA "
        "\"False\">]>\n<CEConfig><Variable/></CEConfig>\n");
}

void SettingsSeeds() {
    Put("settings_file", "shared.ini",
        "; comment\r\n[Shared]\r\nLocalAdapterCacheTimeoutSeconds = 30\r\nName = \"quoted value\"\r\n\r\n"
        "[Corvane]\r\nDefault=+7\r\nLong Line1 = first\r\nLong Line2 = second\r\n");
    // An array and not a pointer, so that sizeof counts past the zero byte in the middle; the 1
    // taken off is the closing terminator. The text mixes line ends, repeats a section name in
    // another case and has a number one above the 32-bit maximum.
    const char mixed[] = "[ a ]\nk=1\n[A]\nk = 4294967296\n\n[b]\r k=-1\n\0[c]\n\rx=  \"\" \n";
    Put("settings_file", "mixed.ini", std::string(mixed, sizeof mixed - 1));
    Put("settings_file", "bom.ini", "\xEF\xBB\xBF[Shared]\nLocalAdapterCacheTimeoutSeconds=5\n");
    // The UTF-16 byte order mark, then "[S]" in two-byte units: 2 + 6 = 8 bytes.
    Put("settings_file", "utf16.ini", std::string("\xFF\xFE[\0S\0]\0", 8));
}

// Files are named by position from 0, so a line inserted in the middle renames those after it.
void LineSeeds(const std::string& target, const std::vector<std::string>& lines) {
    int n = 0;
    for (const std::string& line : lines) Put(target, std::to_string(n++), line);
}

void AddressSeeds() {
    LineSeeds("ip_address", {"10.0.0.1", "255.255.255.255", "+1.2.3.-1", "::", "::1", "::ffff:10.0.0.1",
                             "1:2:3:4:5:6:1.2.3.4", "fe80::1%4", "1:2:3:4:5:6:7:8", "1::2::3", "127.0.0.1",
                             std::string("\x02\x00\x00\x50\x0a\x00\x01\x02\0\0\0\0\0\0\0\0", 16),
                             std::string("\x17\x00\x00\x00\x00\x00\x00\x00\xfe\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\x07"
                                         "\x0c\0\0\0",
                                         28)});
}

void TextSeeds() {
    // Includes a surrogate pair encoded as two three-byte sequences, and C0 AF, an overlong form
    // of the slash that standard UTF-8 forbids.
    LineSeeds("utf8", {"plain ASCII", "caf\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80",
                       "\xED\xA0\xBD\xED\xB8\x80", "\xC0\xAF", std::string("a\0\xD8\x00\xDC", 5)});
    // Radix byte (index into 10, 16, 10, 16, 2, 8, 36), four value bytes, the text.
    LineSeeds("integer_conversion",
              {std::string("\x00\x01\x00\x00\x00", 5) + "12345", std::string("\x01\xFF\xFF\xFF\xFF", 5) + "0xFFFFFFFF",
               std::string("\x00\x00\x00\x00\x80", 5) + "-2147483648", std::string("\x04\x05\x00\x00\x00", 5) + "101",
               std::string("\x06\x10\x27\x00\x00", 5) + "zz", std::string("\x00\x00\x00\x00\x00", 5) + " +255 "});
    // Operations on a document: 0 a variable (name length, name units, flag, value length, value),
    // 1 a fault (five 32-bit fields), 2 mode and period, 3 forcing and the fault to clear.
    LineSeeds("xml_written",
              {std::string("\x00\x03"
                           "abc"
                           "\x01\x02"
                           "xy",
                           9),
               std::string("\x00\x03"
                           "a\tb"
                           "\x01\x00"
                           "\x00\x03"
                           "a b"
                           "\x00\x00",
                           14),
               std::string("\x00\x02"
                           "a\xC0\x00\xD8"
                           "\x01\x00",
                           8),
               std::string("\x01\x05\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00\xE8\x03\x00\x00"
                           "\xFF\xFF\xFF\xFF\x02\x01\x00\x00\x00\x10\x27\x00\x00\x03\x01\x07\x00\x00\x00",
                           36)});
    // Delimiter count and flag, the delimiters, the text.
    LineSeeds("tokenizer", {"\x09:fe80::1:2::", "\x02:.1.2.3.4::ffff", "\x00no delimiters", "\x0B;,=a;;b,c=,"});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    gRoot = argv[1];
    // Makes only the last folder of the path, so its parents must exist already.
    mkdir(gRoot.c_str(), 0755);
    XmlSeeds();
    SettingsSeeds();
    AddressSeeds();
    TextSeeds();
    return 0;
}
