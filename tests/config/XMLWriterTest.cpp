/*
 * Drives XMLWriter call by call and compares what reaches its output, then checks the memory
 * buffer that can serve as such an output. StringOutput gathers the text and counts the writes,
 * and the fixture joins one to a writer whose construction already emits the declaration. A start
 * tag stays open until a later call settles how it ends, which is why attributes must come first
 * and a value or child closes it. Misuse and unusable text have to be refused before any byte goes
 * out, so tests compare the output before and after the throwing call.
 */
#include <cstdint>
#include <functional>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "TaskMemorySpy.h"
#include "config/OutputBuffer.h"
#include "config/XMLWriter.h"
#include "foundation/Exceptions.h"

namespace {

using namespace tq::pql;
using qv::test::Declaration;
using qv::test::Wide;

// Collects the writer's output as text.
class StringOutput : public IOutputBuffer {
public:
    // The bytes come with a length and no terminator, so they are appended by count. Counting the
    // calls lets a test see how the text was divided, which the joined text alone would hide.
    void Write(const void* data, std::uint32_t length) override {
        text.append(static_cast<const char*>(data), length);
        ++writes;
    }
    std::string text;
    int writes = 0;
};

class XMLWriterTest : public testing::Test {
protected:
    // The output after the declaration line.
    std::string Body() const { return out.text.substr(Declaration.size()); }

    // The order of these two members matters: the writer emits the declaration while it is being
    // constructed, so the output must exist first. Members are destroyed in reverse, so the output
    // also outlives the writer.
    StringOutput out;
    XMLWriter writer{out};
};

// The length is fixed as well because the capacity expected of MemBufferOutputBuffer further down
// is worked out from these 56 bytes.
TEST_F(XMLWriterTest, StartsWithTheDeclarationLine) {
    EXPECT_EQ(out.text, Declaration);
    EXPECT_EQ(out.text.size(), 56u);
}

TEST_F(XMLWriterTest, AnEmptyElementIsClosedInItsStartTag) {
    writer.WriteStartElement("CEConfig");
    writer.WriteEndElement();
    EXPECT_EQ(Body(), "<CEConfig />\n");
}

// An end tag goes on its own line only if the element had a child. Starting b finishes the tag of
// a and moves to a new line with one tab; b holds just the value 7 and closes on the same line; c
// contains d, so its end tag gets a fresh line and one tab.
TEST_F(XMLWriterTest, LaysOutChildrenOneTabDeeper) {
    writer.WriteStartElement("a");
    writer.WriteStartElement("b");
    writer.WriteAttribute("n", "1");
    writer.WriteValue(7u, 10);
    writer.WriteEndElement();
    writer.WriteStartElement("c");
    writer.WriteStartElement("d");
    writer.WriteEndElement();
    writer.WriteEndElement();
    writer.WriteEndElement();
    EXPECT_EQ(Body(), "<a>\n\t<b n=\"1\">7</b>\n\t<c>\n\t\t<d />\n\t</c>\n</a>\n");
}

// The value stays directly behind the start tag, and the child still begins on a new line. From
// then on the element counts as having children, so its end tag is also placed on a line of its
// own.
TEST_F(XMLWriterTest, AValueMayBeFollowedByAChild) {
    writer.WriteStartElement("a");
    writer.WriteValue("v");
    writer.WriteStartElement("b");
    writer.WriteEndElement();
    writer.WriteEndElement();
    EXPECT_EQ(Body(), "<a>v\n\t<b />\n</a>\n");
}

// The elements sit at depths 0 to 19. The first 19 get separate start and end tags, and the
// innermost, indented by 19 tabs, closes itself. The expected text is built the same way: down,
// the turning point, then back up from depth 18.
TEST_F(XMLWriterTest, IndentsBeyondSixteenLevels) {
    const int depth = 20;
    for (int i = 0; i < depth; ++i) writer.WriteStartElement("e");
    for (int i = 0; i < depth; ++i) writer.WriteEndElement();
    std::string expected;
    for (int i = 0; i < depth - 1; ++i) expected += std::string(i, '\t') + "<e>\n";
    expected += std::string(depth - 1, '\t') + "<e />\n";
    for (int i = depth - 2; i >= 0; --i) expected += std::string(i, '\t') + "</e>\n";
    EXPECT_EQ(Body(), expected);
}

TEST_F(XMLWriterTest, WritesNumbersAndBooleans) {
    struct Case {
        std::function<void(XMLWriter&)> write;
        const char* text;
    };
    // The argument type selects the overload, so the casts and the u suffixes are part of the
    // test: the same 32 bits print as -1 or 4294967295 depending on it. Digits above 9 come out as
    // capitals, as 255 in radix 16 gives FF.
    const Case cases[] = {
        {[](XMLWriter& w) { w.WriteValue(std::int32_t(-5), 10); }, "-5"},
        {[](XMLWriter& w) { w.WriteValue(std::int32_t(-2147483647 - 1), 10); }, "-2147483648"},
        {[](XMLWriter& w) { w.WriteValue(4294967295u, 10); }, "4294967295"},
        {[](XMLWriter& w) { w.WriteValue(0u, 10); }, "0"},
        {[](XMLWriter& w) { w.WriteValue(255u, 16); }, "FF"},
        {[](XMLWriter& w) { w.WriteValue(true); }, "True"},
        {[](XMLWriter& w) { w.WriteValue(false); }, "False"},
    };
    for (const Case& c : cases) {
        // A fresh output and writer for each case give each v element the place of a root, so the
        // expected text needs no indentation.
        StringOutput output;
        XMLWriter w(output);
        w.WriteStartElement("v");
        c.write(w);
        w.WriteEndElement();
        EXPECT_EQ(output.text.substr(Declaration.size()), std::string("<v>") + c.text + "</v>\n");
    }
    writer.WriteStartElement("v");
    writer.WriteAttribute("on", true);
    writer.WriteAttribute("off", false);
    writer.WriteEndElement();
    EXPECT_EQ(Body(), "<v on=\"True\" off=\"False\" />\n");
}

// Narrow and wide texts must escape the same five characters alike. The x after the wide ones
// shows that ordinary text carries on behind a run of escapes.
TEST_F(XMLWriterTest, EscapesNarrowAndWideTexts) {
    writer.WriteStartElement("e");
    writer.WriteAttribute("n", "\"'&<>");
    writer.WriteAttribute("w", Wide(u"\"'&<>x"));
    writer.WriteValue("<a&b>");
    writer.WriteEndElement();
    EXPECT_EQ(Body(), "<e n=\"&quot;&apos;&amp;&lt;&gt;\" w=\"&quot;&apos;&amp;&lt;&gt;x\">&lt;a&amp;b&gt;</e>\n");
}

// The three characters take two, three and four bytes, the last from a surrogate pair. The <
// directly behind the pair checks that escaping resumes at the right unit once two units have been
// consumed as one character.
TEST_F(XMLWriterTest, WritesWideTextAsUtf8) {
    writer.WriteStartElement("e");
    writer.WriteAttribute("w", Wide(u"\u00E9\u20AC\U0001F600<"));
    writer.WriteEndElement();
    EXPECT_EQ(Body(), "<e w=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80&lt;\" />\n");
}

// Each call hands its text to the output in one piece; a writer that delivers when full hands
// over nothing before Flush, and then everything at once.
TEST(XMLWriterDelivery, TextReachesTheOutputInWholePieces) {
    StringOutput each;
    XMLWriter w(each);
    // Construction alone accounts for this first write, the declaration. The four calls below add
    // one each and bring the count to 5, even though the attribute mixes plain text, escapes and
    // multi-byte characters.
    EXPECT_EQ(each.writes, 1);
    w.WriteStartElement("e");
    w.WriteAttribute("w", Wide(u"a<\u00E9\U0001F600&b\tc"));
    w.WriteValue(std::int32_t(-42), 10);
    w.WriteEndElement();
    EXPECT_EQ(each.writes, 5);

    StringOutput batched;
    XMLWriter b(batched, XMLWriter::Delivery::WhenFull);
    b.WriteStartElement("e");
    b.WriteAttribute("w", Wide(u"a<\u00E9\U0001F600&b\tc"));
    b.WriteValue(std::int32_t(-42), 10);
    b.WriteEndElement();
    // Even the declaration is held back in this mode, and the text is too short to fill the
    // writer's storage. The output is therefore incomplete until Flush is called.
    EXPECT_EQ(batched.writes, 0);
    b.Flush();
    EXPECT_EQ(batched.writes, 1);
    EXPECT_EQ(batched.text, each.text);
    EXPECT_EQ(each.text, Declaration + "<e w=\"a&lt;\xC3\xA9\xF0\x9F\x98\x80&amp;b&#9;c\">-42</e>\n");
}

TEST_F(XMLWriterTest, KeepsASurrogatePairWholeInALongText) {
    // Pairs at every position around the converter's chunk boundaries.
    for (std::uint32_t prefix = 60; prefix < 70; ++prefix) {
        StringOutput output;
        XMLWriter w(output);
        std::u16string text(prefix, u'a');
        text += u"\U0001F600";
        text += std::u16string(100, u'b');
        w.WriteStartElement("e");
        w.WriteAttribute("w", Wide(text.c_str()));
        const std::string expected =
            "<e w=\"" + std::string(prefix, 'a') + "\xF0\x9F\x98\x80" + std::string(100, 'b') + "\"";
        // There is no closing > in the expected text, because the start tag is still open after an
        // attribute.
        EXPECT_EQ(output.text.substr(Declaration.size()), expected) << prefix;
    }
}

TEST_F(XMLWriterTest, CutsTextsAtTheirFirstZero) {
    const char16_t units[] = {u'a', 0, u'b'};
    writer.WriteStartElement("e");
    // The explicit count of 3 takes in the units behind the zero, which a string built from the
    // pointer alone would not reach. The b must still not appear.
    writer.WriteAttribute("w", StringBase<wchar>(reinterpret_cast<const wchar*>(units), 3));
    // A null value is written as an empty attribute, whereas a null name is refused with
    // InvalidArgument.
    writer.WriteAttribute("n", nullptr);
    writer.WriteEndElement();
    EXPECT_EQ(Body(), "<e w=\"a\" n=\"\" />\n");
}

TEST_F(XMLWriterTest, RefusesALoneSurrogateBeforeWriting) {
    writer.WriteStartElement("e");
    const std::string before = out.text;
    const char16_t units[] = {u'a', 0xD800, u'b', 0};
    // The whole text has to be examined before the first byte goes out: here the a in front of the
    // surrogate is valid, yet neither it nor the attribute name may appear. The writer stays
    // usable, as the next attribute shows.
    EXPECT_THROW(writer.WriteAttribute("w", StringBase<wchar>(reinterpret_cast<const wchar*>(units))),
                 exception::InvalidSequence);
    EXPECT_EQ(out.text, before);
    // A lone surrogate after the first zero is not part of the text.
    const char16_t cut[] = {u'a', 0, 0xD800};
    writer.WriteAttribute("w", StringBase<wchar>(reinterpret_cast<const wchar*>(cut), 3));
    EXPECT_EQ(out.text, before + " w=\"a\"");
}

// Each misuse raises its text and writes nothing.
TEST(XMLWriterMisuse, RaisesBeforeWriting) {
    const std::string attribute =
        "Invalid operation: XMLWriter::WriteAttribute(): Trying to write an attribute to an element after other "
        "values or elements";
    const std::string value =
        "Invalid operation: XMLWriter::WriteValue(): Cannot write a value if any other tags have been opened or "
        "another value written for this element";
    const std::string end = "Invalid operation: XMLWriter::WriteEndElement(): all elements are already closed.";
    // The text member is a reference, so the three strings above must outlive the table. Setup and
    // misuse are separate functions so that the output can be recorded between them.
    struct Case {
        const char* name;
        std::function<void(XMLWriter&)> setUp;
        std::function<void(XMLWriter&)> misuse;
        const std::string& text;
    };
    // Attributes and values are accepted only while the start tag of the current element is still
    // open. A value or a child ends that state for good: closing the child does not bring it back
    // for the parent. With no element open, neither has a place to go.
    const Case cases[] = {
        {"attribute before any element", [](XMLWriter&) {}, [](XMLWriter& w) { w.WriteAttribute("a", "b"); },
         attribute},
        {"attribute after a value",
         [](XMLWriter& w) {
             w.WriteStartElement("e");
             w.WriteValue("v");
         },
         [](XMLWriter& w) { w.WriteAttribute("a", Wide(u"b")); }, attribute},
        {"attribute after a child",
         [](XMLWriter& w) {
             w.WriteStartElement("e");
             w.WriteStartElement("c");
             w.WriteEndElement();
         },
         [](XMLWriter& w) { w.WriteAttribute("a", true); }, attribute},
        {"value twice",
         [](XMLWriter& w) {
             w.WriteStartElement("e");
             w.WriteValue("v");
         },
         [](XMLWriter& w) { w.WriteValue("w"); }, value},
        {"value after a child",
         [](XMLWriter& w) {
             w.WriteStartElement("e");
             w.WriteStartElement("c");
             w.WriteEndElement();
         },
         [](XMLWriter& w) { w.WriteValue(1u, 10); }, value},
        {"value before any element", [](XMLWriter&) {}, [](XMLWriter& w) { w.WriteValue(std::int32_t(1), 10); }, value},
        {"end with nothing open", [](XMLWriter&) {}, [](XMLWriter& w) { w.WriteEndElement(); }, end},
        {"end after the root",
         [](XMLWriter& w) {
             w.WriteStartElement("e");
             w.WriteEndElement();
         },
         [](XMLWriter& w) { w.WriteEndElement(); }, end},
    };
    for (const Case& c : cases) {
        StringOutput output;
        XMLWriter w(output);
        c.setUp(w);
        const std::string before = output.text;
        // A plain try block is used in place of EXPECT_THROW because both the message and the
        // error code are examined. An exception of another type is not caught here and fails the
        // test by itself.
        try {
            c.misuse(w);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const exception::InvalidOperation2& e) {
            EXPECT_EQ(e.what(), c.text) << c.name;
            // The constant is larger than the highest int32_t, so it is cast to the signed type of
            // the error code; otherwise a signed value would be compared with an unsigned one.
            EXPECT_EQ(e.GetErrorCode(), static_cast<std::int32_t>(0x8ABC700E)) << c.name;
        }
        EXPECT_EQ(output.text, before) << c.name;
    }
}

TEST(XMLWriterMisuse, ARadixErrorWritesNothing) {
    StringOutput output;
    XMLWriter w(output);
    w.WriteStartElement("e");
    const std::string before = output.text;
    // Conversion has to come before the start tag is closed. If the > went out first, the refused
    // value would leave its mark and the element would no longer accept attributes.
    EXPECT_THROW(w.WriteValue(5u, 1), exception::UnableToConvert);
    EXPECT_THROW(w.WriteValue(std::int32_t(5), 37), exception::UnableToConvert);
    EXPECT_EQ(output.text, before);
    w.WriteValue(5u, 10);  // the element still takes its value
    EXPECT_EQ(output.text, before + ">5");
}

// A refused start does not count as an opened element: e still becomes the root, without
// indentation, and a single end call closes it. The refused attribute likewise leaves no trace in
// the tag.
TEST(XMLWriterMisuse, NullNamesAreRefused) {
    StringOutput output;
    XMLWriter w(output);
    EXPECT_THROW(w.WriteStartElement(nullptr), exception::InvalidArgument);
    w.WriteStartElement("e");
    EXPECT_THROW(w.WriteAttribute(nullptr, "v"), exception::InvalidArgument);
    w.WriteEndElement();
    EXPECT_EQ(output.text, Declaration + "<e />\n");
}

// The destructor adds nothing, so a caller must end its elements itself. The tag of a was finished
// when b started; the tag of b lacks even its > because no later call settled it.
TEST(XMLWriterLifetime, DestructionLeavesOpenElementsUnclosed) {
    StringOutput output;
    {
        XMLWriter w(output);
        w.WriteStartElement("a");
        w.WriteStartElement("b");
    }
    EXPECT_EQ(output.text, Declaration + "<a>\n\t<b");
}

TEST(MemBufferOutputBuffer, CollectsAndHandsOverTheBytes) {
    MemBufferOutputBuffer output(0);
    {
        XMLWriter w(output);
        w.WriteStartElement("e");
        w.WriteEndElement();
    }
    // Taking the buffer empties the output, which is why the later one-byte write yields a size of
    // 1 and another take right after it yields 0. The text here is 62 bytes, well within the first
    // allocation, so the capacity below still shows that first request.
    ByteBuffer bytes = output.TakeBuffer();
    const std::string expected = Declaration + "<e />\n";
    ASSERT_EQ(bytes.Size(), expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()), expected);
    // The first write of the 56-byte declaration asked for 56 + 128 bytes.
    EXPECT_EQ(bytes.Capacity(), 56u + 128u);
    // The output buffer starts again from nothing.
    output.Write("x", 1);
    ByteBuffer next = output.TakeBuffer();
    EXPECT_EQ(next.Size(), 1u);
    EXPECT_EQ(output.TakeBuffer().Size(), 0u);
}

// Room is added as the larger of 128 bytes and a tenth of the size needed. At 1000 a tenth is just
// 100, so 128 applies; at 2000 a tenth is 200 and takes over.
TEST(MemBufferOutputBuffer, GrowsByATenthOfTheNeededSize) {
    MemBufferOutputBuffer output(0);
    const std::string chunk(1000, 'x');
    output.Write(chunk.data(), 1000);  // needed 1000: capacity 1128
    output.Write(chunk.data(), 1000);  // needed 2000: capacity 2200
    EXPECT_EQ(output.TakeBuffer().Capacity(), 2200u);
}

TEST(MemBufferOutputBuffer, AFailedWriteKeepsTheBytesCollected) {
    MemBufferOutputBuffer output(0);
    output.Write("abc", 3);
    // The first write left room for 131 bytes. Adding 200 needs 203, so this write cannot avoid
    // allocating, and the guard is certain to be hit.
    const std::string big(200, 'y');
    {
        qv::test::ScopedAllocationFailure fail(0);
        EXPECT_THROW(output.Write(big.data(), 200), std::bad_alloc);
    }
    // A needed size beyond 32 bits is refused before a byte of the span is read.
    EXPECT_THROW(output.Write(big.data(), 0xFFFFFFFFu), exception::OutOfRange);
    ByteBuffer bytes = output.TakeBuffer();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()), "abc");
}

}  // namespace
