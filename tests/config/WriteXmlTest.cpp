/*
 * Checks the XML text that a CEConfigData produces, down to the byte, and how the calls that
 * produce it fail. A test fills its own document through the setters, then takes the text through
 * XmlOf, through GetXml into a block it frees with TaskFree, or through WriteXml into an output
 * buffer. GetXmlChecksum is held to the CRC of that same text, so these paths have to agree. A
 * name that cannot be written is still stored by SetForcedVariable; the failure shows later, as
 * E_FAIL from GetXml or GetXmlChecksum.
 */
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "TaskMemorySpy.h"
#include "config/CEConfigData.h"
#include "config/Crc32.h"
#include "config/OutputBuffer.h"

namespace {

using namespace tq::pql;
using qv::test::Bytes;
using qv::test::Declaration;
using qv::test::Document;
using qv::test::ExampleXml;
using qv::test::FillExample;
using qv::test::Read;
using qv::test::Wide;
using qv::test::XmlOf;

TEST(WriteXml, WritesTheExampleDocumentByteForByte) {
    CEConfigData document;
    FillExample(document);
    EXPECT_EQ(XmlOf(document), ExampleXml());
}

TEST(WriteXml, WritesIntoTheGivenOutputBuffer) {
    CEConfigData document;
    FillExample(document);
    MemBufferOutputBuffer output(0);
    document.WriteXml(output);
    // The string is built from pointer and size, since nothing in the collected bytes marks their
    // end. The result must equal the text that XmlOf gives for the same filled document.
    const ByteBuffer bytes = output.TakeBuffer();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()), ExampleXml());
}

TEST(WriteXml, AFreshDocumentIsTwoLines) {
    CEConfigData document;
    EXPECT_EQ(XmlOf(document), Declaration + "<CEConfig />\n");
}

TEST(WriteXml, EncodesVariableValues) {
    // The bits of a value are taken six at a time from the top, and each six is written as the
    // character 33 places above it. For abc, 0x616263 splits into 24, 22, 9 and 35, giving 97*D. A
    // short last group is filled up with zero bits and gets no padding characters: the d of abcd
    // becomes 25 and 0, written :!, and a alone becomes 24 and 16, written 91.
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {{"abc", "97*D"}, {"abcd", "97*D:!"}, {"a", "91"}};
    for (const auto& c : cases) {
        CEConfigData document;
        document.SetForcedVariable(Wide(u"v"), true, Bytes(c.bytes));
        EXPECT_EQ(XmlOf(document), Declaration + "<CEConfig>\n\t<Variable URL=\"v\" Enable=\"True\">" + c.text +
                                       "</Variable>\n</CEConfig>\n");
    }
}

// Both variables end as self-closing tags, for different reasons. The disabled one was given abc,
// yet its bytes do not reach the text; the enabled one has no bytes to encode. The order of the
// lines is the order in which the variables were set.
TEST(WriteXml, WritesNoValueForADisabledOrEmptyVariable) {
    CEConfigData document;
    document.SetForcedVariable(Wide(u"off"), false, Bytes("abc"));
    document.SetForcedVariable(Wide(u"empty"), true, ByteBuffer());
    EXPECT_EQ(XmlOf(document), Declaration +
                                   "<CEConfig>\n"
                                   "\t<Variable URL=\"off\" Enable=\"False\" />\n"
                                   "\t<Variable URL=\"empty\" Enable=\"True\" />\n"
                                   "</CEConfig>\n");
}

// The five markup characters become named references, while characters beyond ASCII are written
// directly as UTF-8 instead of as numeric references. U+00E9 takes two bytes, and U+1F600, a
// surrogate pair in the wide name, is joined into one four-byte sequence.
TEST(WriteXml, EscapesAndEncodesTheUrl) {
    CEConfigData document;
    document.SetForcedVariable(Wide(u"a<b>&\"'\u00E9\U0001F600"), false);
    EXPECT_EQ(XmlOf(document), Declaration +
                                   "<CEConfig>\n"
                                   "\t<Variable URL=\"a&lt;b&gt;&amp;&quot;&apos;\xC3\xA9\xF0\x9F\x98\x80\" "
                                   "Enable=\"False\" />\n"
                                   "</CEConfig>\n");
}

// An XML parser turns a literal tab or line end inside an attribute into a space, so the name
// would come back changed. Numeric references survive that step. The ordinary space before the e
// needs no such care and is written as it is.
TEST(WriteXml, WritesTabsAndLineEndsInANameAsReferences) {
    CEConfigData document;
    document.SetForcedVariable(Wide(u"a\tb\nc\rd e"), false);
    EXPECT_EQ(XmlOf(document), Declaration +
                                   "<CEConfig>\n"
                                   "\t<Variable URL=\"a&#9;b&#10;c&#13;d e\" Enable=\"False\" />\n"
                                   "</CEConfig>\n");
}

// Signed and unsigned fields must keep their own conversion: 4294967295 written as signed would
// read -1, and the AfterLevel of -1 written as unsigned would read 4294967295. The smallest int is
// spelled -2147483647 - 1 because 2147483648 does not fit an int before the minus is applied.
TEST(WriteXml, WritesExtremeNumbers) {
    CEConfigData document;
    document.SetCPUBasePeriod(4294967295u);
    document.SetFaultToClear(-2147483647 - 1);
    document.AddFaultConfiguration(ConfFault{-2147483647 - 1, 2147483647, 4294967295u, 0, -1});
    EXPECT_EQ(XmlOf(document), Declaration +
                                   "<CEConfig>\n"
                                   "\t<Property Name=\"CPUBasePeriod\">4294967295</Property>\n"
                                   "\t<Property Name=\"FaultToClear\">-2147483648</Property>\n"
                                   "\t<FaultConfigurations>\n"
                                   "\t\t<Fault>\n"
                                   "\t\t\t<Property Name=\"Code\">-2147483648</Property>\n"
                                   "\t\t\t<Property Name=\"Level\">2147483647</Property>\n"
                                   "\t\t\t<Property Name=\"FailureThreshold\">4294967295</Property>\n"
                                   "\t\t\t<Property Name=\"SampleTime\">0</Property>\n"
                                   "\t\t\t<Property Name=\"AfterLevel\">-1</Property>\n"
                                   "\t\t</Fault>\n"
                                   "\t</FaultConfigurations>\n"
                                   "</CEConfig>\n");
}

// A document many times larger than the writer's staging area, with names and values that
// need escaping and UTF-8 of every length, and one name and one value longer than the staging
// area: every byte is where the layout puts it, and the checksums are those of that text.
TEST(WriteXml, ALargeDocumentIsWrittenByteForByte) {
    CEConfigData document;
    std::string expected = Declaration + "<CEConfig>\n";
    // Name and value lengths run in cycles of 7 and 50, so the points where escapes and multi-byte
    // characters fall keep shifting through the text. For i = 9 the name has two euro signs and
    // the value ten groups. The expected line is assembled by hand here, without help from the
    // writer.
    for (int i = 0; i < 3000; ++i) {
        const std::string number = std::to_string(i);
        // The digits are ASCII, so widening them one char at a time gives correct UTF-16. They
        // also make each name different, so that 3000 separate elements are expected.
        const std::u16string name = u"Var&\u00E9\U0001F600<" + std::u16string(i % 7, u'\u20AC') + u">" +
                                    std::u16string(number.begin(), number.end());
        const int groups = i % 50 + 1;
        std::string value;
        for (int g = 0; g < groups; ++g) value += std::string("\x14\x00\x3E", 3);  // written as &!!_
        ASSERT_EQ(document.SetForcedVariable(Wide(name.c_str()), true, Bytes(value)), S_OK);
        std::string euros;
        for (int e = 0; e < i % 7; ++e) euros += "\xE2\x82\xAC";
        std::string text;
        for (int g = 0; g < groups; ++g) text += "&amp;!!_";
        expected += "\t<Variable URL=\"Var&amp;\xC3\xA9\xF0\x9F\x98\x80&lt;" + euros + "&gt;" + number +
                    "\" Enable=\"True\">" + text + "</Variable>\n";
    }
    // In UTF-8 this name is 60000 bytes. The value of 60000 bytes encodes to 80000 characters, and
    // as each group of four holds an ampersand, escaping brings it to 160000.
    const std::u16string longName(30000, u'\u00E9');
    ASSERT_EQ(document.SetForcedVariable(Wide(longName.c_str()), true, Bytes(std::string(60000, 'a'))), S_OK);
    std::string longUrl;
    for (int i = 0; i < 30000; ++i) longUrl += "\xC3\xA9";
    std::string longValue;
    for (int i = 0; i < 20000; ++i) longValue += "97&amp;B";  // the encoding of "aaa"
    expected += "\t<Variable URL=\"" + longUrl + "\" Enable=\"True\">" + longValue + "</Variable>\n</CEConfig>\n";

    // Only the place of a first difference is reported: the texts are long.
    const auto firstDifference = [&expected](const std::string& text) {
        // With four iterators, mismatch stops at the end of the shorter text. If one text is
        // merely a prefix of the other, the offset reported is therefore the shorter length, and
        // the sizes printed beside it tell the two apart.
        return std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first - text.begin();
    };
    const std::string text = XmlOf(document);
    EXPECT_TRUE(text == expected) << "sizes " << text.size() << ", " << expected.size() << "; first difference at "
                                  << firstDifference(text);
    std::uint32_t checksum = 0;
    ASSERT_EQ(document.GetXmlChecksum(&checksum), S_OK);
    EXPECT_EQ(checksum, Crc32(expected.data(), static_cast<std::uint32_t>(expected.size())));
    // The same document now goes through a caller's buffer, so that route too has to cope with
    // texts of this length.
    MemBufferOutputBuffer output(0);
    document.WriteXml(output);
    const ByteBuffer bytes = output.TakeBuffer();
    const std::string collected(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
    EXPECT_TRUE(collected == expected) << "first difference at " << firstDifference(collected);
}

// A missing output pointer is answered with E_POINTER instead of being written through. The last
// call shows that the refusals leave the document usable.
TEST(GetXml, RefusesNullArguments) {
    CEConfigData document;
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t checksum = 0;
    EXPECT_EQ(document.GetXml(nullptr, &length), E_POINTER);
    EXPECT_EQ(document.GetXml(&data, nullptr), E_POINTER);
    EXPECT_EQ(document.GetXmlChecksum(nullptr), E_POINTER);
    EXPECT_EQ(document.GetXmlChecksum(&checksum), S_OK);
}

// The expected registers were computed apart from this code, with the register starting at 0
// and never inverted.
TEST(GetXml, ChecksumIsTheCrcOfTheText) {
    std::uint32_t checksum = 0;
    CEConfigData fresh;
    ASSERT_EQ(fresh.GetXmlChecksum(&checksum), S_OK);
    EXPECT_EQ(checksum, 0x4F353349u);
    CEConfigData document;
    FillExample(document);
    ASSERT_EQ(document.GetXmlChecksum(&checksum), S_OK);
    EXPECT_EQ(checksum, 0xEF263E2Bu);
    // The constants above hold the CRC itself to outside values; this comparison ties the checksum
    // to the exact text. A change to the layout has to update both ExampleXml and the constant.
    const std::string text = ExampleXml();
    EXPECT_EQ(checksum, Crc32(text.data(), static_cast<std::uint32_t>(text.size())));
}

// Text and checksum from one writing are the text of GetXml and the checksum of GetXmlChecksum.
TEST(GetXml, TextAndChecksumTogether) {
    CEConfigData document;
    FillExample(document);
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t checksum = 0;
    EXPECT_EQ(document.GetXml(&data, &length, nullptr), E_POINTER);
    EXPECT_EQ(document.GetXml(nullptr, &length, &checksum), E_POINTER);
    ASSERT_EQ(document.GetXml(&data, &length, &checksum), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), ExampleXml());
    TaskFree(data);
    EXPECT_EQ(checksum, 0xEF263E2Bu);

    // 0xDC00 is the second half of a surrogate pair with no first half before it, so it has no
    // UTF-8 form. The closing zero is needed because the string is built from the pointer alone.
    const char16_t lone[] = {u'v', 0xDC00, 0};
    document.SetForcedVariable(StringBase<wchar>(reinterpret_cast<const wchar*>(lone)), true);
    // Any non-null address will do here: finding null afterwards proves that the failing call
    // cleared the pointer and did not just leave it alone.
    data = reinterpret_cast<std::uint8_t*>(&document);
    checksum = 7;
    EXPECT_EQ(document.GetXml(&data, &length, &checksum), E_FAIL);
    EXPECT_EQ(data, nullptr);
}

TEST(GetXml, ALoneSurrogateInANameFailsTheWriting) {
    CEConfigData document;
    const char16_t name[] = {u'v', 0xDC00, 0};
    document.SetForcedVariable(StringBase<wchar>(reinterpret_cast<const wchar*>(name)), true);
    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(&document);
    // A length of 99 beforehand shows that the failing call resets it to 0, so a caller cannot
    // pair an old length with the null pointer.
    std::uint32_t length = 99;
    std::uint32_t checksum = 0;
    EXPECT_EQ(document.GetXml(&data, &length), E_FAIL);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(document.GetXmlChecksum(&checksum), E_FAIL);
}

// A name holding a character that XML does not allow would make a text that no parser reads
// back: the writing fails and nothing is handed out. The allowed neighbours of that range write.
TEST(GetXml, ANameWithACharacterXmlForbidsFailsTheWriting) {
    // The table holds the edges of the permitted ranges. Permitted units stop at 0xD7FF and resume
    // at 0xE000, with the surrogates between them, and they end at 0xFFFD, so 0xFFFE and 0xFFFF
    // must fail.
    std::vector<std::pair<char16_t, bool>> rows = {
        {0x09, true},   {0x0A, true},   {0x0D, true},    {0x20, true},    {0xD7FF, true},
        {0xE000, true}, {0xFFFD, true}, {0xFFFE, false}, {0xFFFF, false},
    };
    // The loop starts at 1 because a zero unit would end the name. It adds the 28 forbidden
    // control characters; tab, line feed and carriage return already stand in the table as
    // writable.
    for (char16_t c = 0x01; c < 0x20; ++c) {
        if (c != 0x09 && c != 0x0A && c != 0x0D) rows.emplace_back(c, false);
    }
    for (const auto& [unit, writable] : rows) {
        CEConfigData document;
        // With a letter on both sides, the unit under test is neither first nor last, so a check
        // that looked just at the ends of a name would miss it.
        const char16_t name[] = {u'v', unit, u'w', 0};
        ASSERT_EQ(document.SetForcedVariable(Wide(name), true), S_OK);
        std::uint8_t* data = nullptr;
        std::uint32_t length = 99;
        std::uint32_t checksum = 0;
        const HRESULT result = document.GetXml(&data, &length);
        EXPECT_EQ(result, writable ? S_OK : E_FAIL) << std::hex << unsigned(unit);
        EXPECT_EQ(document.GetXmlChecksum(&checksum), writable ? S_OK : E_FAIL) << std::hex << unsigned(unit);
        EXPECT_EQ(data == nullptr, !writable);
        EXPECT_EQ(length == 0, !writable);
        TaskFree(data);
    }
}

// Each allocation in turn fails: GetXml answers E_OUTOFMEMORY with nothing handed out, and
// nothing stays allocated, until the call succeeds.
TEST(GetXml, OutOfMemoryAnywhereGivesEOutOfMemory) {
    CEConfigData document;
    FillExample(document);
    // Counted after the document is filled, so its own blocks belong to the baseline and a higher
    // count later can only come from the calls under test.
    const std::uint32_t live = qv::test::LiveBlocks();
    // The guard lets skip allocations through and then makes them fail, so each round gets one
    // allocation further than the last. The loop ends at the first round in which GetXml has all
    // the memory it asks for.
    for (std::uint32_t skip = 0;; ++skip) {
        std::uint8_t* data = nullptr;
        std::uint32_t length = 0;
        std::uint32_t checksum = 0;
        HRESULT text = E_FAIL;
        HRESULT crc = E_FAIL;
        {
            qv::test::ScopedAllocationFailure fail(skip);
            text = document.GetXml(&data, &length);
        }
        {
            // A second guard starts the count afresh, so the checksum call meets its failure at
            // the same depth, however many allocations GetXml used up.
            qv::test::ScopedAllocationFailure fail(skip);
            crc = document.GetXmlChecksum(&checksum);
        }
        if (text == S_OK) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), ExampleXml());
            TaskFree(data);
            EXPECT_EQ(crc, S_OK);
            EXPECT_GT(skip, 1u);  // the buffer's representation, its bytes, the copy handed out
            break;
        }
        EXPECT_EQ(text, E_OUTOFMEMORY) << skip;
        EXPECT_EQ(data, nullptr);
        // The checksum may need fewer allocations than the text, as it has no copy to hand out. It
        // can therefore already succeed in a round where GetXml still fails.
        EXPECT_TRUE(crc == E_OUTOFMEMORY || crc == S_OK) << skip;
        EXPECT_EQ(qv::test::LiveBlocks(), live) << skip;
    }
    EXPECT_EQ(XmlOf(document), ExampleXml());  // writing never changes the document
}

}  // namespace
