#include <cstdint>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "TaskMemorySpy.h"
#include "config/CEConfigData.h"
#include "config/ReadStop.h"

namespace {

using namespace tq::pql;
using qv::test::Bytes;
using qv::test::Declaration;
using qv::test::Document;
using qv::test::ExampleXml;
using qv::test::Read;
using qv::test::Wide;
using qv::test::XmlOf;

std::string Property(const char* name, const std::string& value) {
    return std::string("<Property Name=\"") + name + "\">" + value + "</Property>";
}

// The text that a document holding just the given lines (one tab deep) is written as.
std::string Written(const std::string& lines) { return Declaration + "<CEConfig>\n" + lines + "</CEConfig>\n"; }

std::string WrittenProperty(const char* name, const std::string& value) { return "\t" + Property(name, value) + "\n"; }

std::string WrittenVariable(const char* url, bool enabled, const char* value = nullptr) {
    std::string line = std::string("\t<Variable URL=\"") + url + "\" Enable=\"" + (enabled ? "True" : "False") + "\"";
    return line + (value != nullptr ? std::string(">") + value + "</Variable>\n" : " />\n");
}

TEST(ReadXml, ReadsBackTheExampleDocument) {
    CEConfigData document;
    ASSERT_EQ(Read(document, ExampleXml()), S_OK);

    std::uint32_t u = 0;
    std::int32_t s = 0;
    EXPECT_EQ(document.GetCPUBasePeriod(&u), S_OK);
    EXPECT_EQ(u, 10000u);
    EXPECT_EQ(document.GetIOScanPowerupMode(&u), S_OK);
    EXPECT_EQ(u, 0u);
    EXPECT_EQ(document.GetNetVarPublishingPeriod(&u), S_OK);
    EXPECT_EQ(u, 100u);
    EXPECT_EQ(document.GetIOScanPriority(&s), S_OK);
    EXPECT_EQ(s, -5);
    ConfFaultList faults;
    ASSERT_EQ(document.GetFaultConfigurations(&faults), S_OK);
    ASSERT_EQ(faults.Size(), 1u);
    EXPECT_EQ(faults[0].Code, 1);
    EXPECT_EQ(faults[0].Level, 2);
    EXPECT_EQ(faults[0].FailureThreshold, 3u);
    EXPECT_EQ(faults[0].SampleTime, 1000u);
    EXPECT_EQ(faults[0].AfterLevel, -1);
    EXPECT_EQ(document.GetEngineMode(&u), S_OK);
    EXPECT_EQ(u, 1u);
    EXPECT_EQ(document.GetFaultToClear(&s), S_OK);
    EXPECT_EQ(s, 7);
    bool forcing = false, watchdog = true;
    EXPECT_EQ(document.GetForcingEnabled(&forcing), S_OK);
    EXPECT_EQ(document.GetNetWatchdogEnabled(&watchdog), S_OK);
    EXPECT_TRUE(forcing);
    EXPECT_FALSE(watchdog);
    ASSERT_EQ(document.ForcedVariableCount(), 2u);
    const tq::pql::ForcedVariable& a = document.ForcedVariableAt(0);
    EXPECT_EQ(a.name, Wide(u"VariableA"));
    EXPECT_TRUE(a.enabled);
    ASSERT_EQ(a.value.Size(), 4u);
    EXPECT_EQ(a.value.Data()[3], 0x80);
    EXPECT_FALSE(document.ForcedVariableAt(1).enabled);
    EXPECT_EQ(document.ForcedVariableAt(1).value.Size(), 0u);
    // Both variables also show in the text; VariableA holds the four bytes that a document
    // forced through the setters holds.
    EXPECT_EQ(XmlOf(document), ExampleXml());
    CEConfigData expected;
    qv::test::FillExample(expected);
    EXPECT_EQ(XmlOf(document), XmlOf(expected));
}

TEST(ReadXml, ADisabledVariableReadsBackWithoutItsValue) {
    CEConfigData written;
    written.SetForcedVariable(Wide(u"v"), false, ByteBuffer("abc", 3));
    CEConfigData document;
    ASSERT_EQ(Read(document, XmlOf(written)), S_OK);
    document.SetForcedVariable(Wide(u"v"), true);  // shows the value, if there were one
    EXPECT_EQ(XmlOf(document), Written(WrittenVariable("v", true)));
}

TEST(ReadXml, RefusesNullDataAndEmptyText) {
    CEConfigData document;
    EXPECT_EQ(document.ReadXml(nullptr, 10), E_POINTER);
    EXPECT_EQ(document.ReadXml("", 0), E_FAIL);
    EXPECT_EQ(document.ReadXml("<CEConfig/>", 0), E_FAIL);
}

TEST(ReadXml, TrueInAnyCaseIsEnabled) {
    const struct {
        const char* text;
        bool enabled;
    } cases[] = {{"True", true}, {"TRUE", true}, {"true", true}, {"tRuE", true},  {"False", false},
                 {"yes", false}, {"1", false},   {"", false},    {" True", false}};
    for (const auto& c : cases) {
        CEConfigData document;
        const std::string value = c.text;
        ASSERT_EQ(Read(document, Document("<Variable URL=\"v\" Enable=\"" + value + "\"></Variable>" +
                                          Property("ForcingEnabled", value) + Property("NetWatchdogEnabled", value))),
                  S_OK)
            << c.text;
        const char* word = c.enabled ? "True" : "False";
        EXPECT_EQ(XmlOf(document), Written(WrittenProperty("ForcingEnabled", word) + WrittenVariable("v", c.enabled) +
                                           WrittenProperty("NetWatchdogEnabled", word)))
            << c.text;
    }
}

TEST(ReadXml, NumbersAreReadLeniently) {
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"", "0"},
        {"-1", "4294967295"},
        {"4294967295", "4294967295"},
        {"  42abc", "42"},
        {"+7", "7"},
        {"abc", "0"},
        {"0012", "12"},
        {"\n\t 5\n", "5"},
        // Nine digits and fewer are read without the general conversion, more through it; a
        // sign without digits and trailing text take the general one as well.
        {"999999999", "999999999"},
        {"1000000000", "1000000000"},
        {"-999999999", "3294967297"},
        {"-0", "0"},
        {"-", "0"},
        {"+", "0"},
        {"12 ", "12"},
    };
    for (const auto& c : cases) {
        CEConfigData document;
        ASSERT_EQ(Read(document, Document(Property("CPUBasePeriod", c.text))), S_OK) << c.text;
        std::uint32_t period = 1;
        EXPECT_EQ(document.GetCPUBasePeriod(&period), S_OK);
        EXPECT_EQ(XmlOf(document), Written(WrittenProperty("CPUBasePeriod", c.written))) << c.text;
    }
}

TEST(ReadXml, SignedValuesReadAsTheGeneralConversionReadsThem) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"-999999999", -999999999}, {"999999999", 999999999},     {"-0", 0}, {"+5", 5},
        {"2147483647", 2147483647}, {"-2147483647", -2147483647},
    };
    for (const auto& c : cases) {
        CEConfigData document;
        ASSERT_EQ(Read(document, Document(Property("FaultToClear", c.text))), S_OK) << c.text;
        std::int32_t value = 1;
        EXPECT_EQ(document.GetFaultToClear(&value), S_OK);
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ReadXml, SignedValuesKeepTheirRange) {
    CEConfigData document;
    ASSERT_EQ(
        Read(document, Document(Property("FaultToClear", "-2147483648") + Property("IOScanPriority", "4294967291"))),
        S_OK);
    std::int32_t priority = 0;
    EXPECT_EQ(document.GetIOScanPriority(&priority), S_OK);
    EXPECT_EQ(priority, -5);  // read unsigned, the same 32 bits
    EXPECT_EQ(XmlOf(document),
              Written(WrittenProperty("IOScanPriority", "-5") + WrittenProperty("FaultToClear", "-2147483648")));
}

TEST(ReadXml, JoinsTextDeliveredInPieces) {
    CEConfigData document;
    ASSERT_EQ(Read(document, Document(Property("CPUBasePeriod", "1&#48;<!-- c -->0<![CDATA[0]]>"))), S_OK);
    std::uint32_t period = 0;
    EXPECT_EQ(document.GetCPUBasePeriod(&period), S_OK);
    EXPECT_EQ(period, 1000u);
}

TEST(ReadXml, AttributeOrderAndNamesAreExact) {
    CEConfigData document;
    EXPECT_EQ(Read(document, Document("<Variable Enable=\"True\" URL=\"v\"/>")), E_FAIL);
    EXPECT_EQ(Read(document, Document("<Variable URL=\"v\" Enable=\"True\" Extra=\"x\"/>")), E_FAIL);
    EXPECT_EQ(Read(document, Document("<Variable URL=\"v\"/>")), E_FAIL);
    EXPECT_EQ(Read(document, Document("<Variable/>")), E_FAIL);
    EXPECT_EQ(Read(document, Document("<Variable url=\"v\" Enable=\"True\"/>")), E_FAIL);
    EXPECT_EQ(XmlOf(document), Declaration + "<CEConfig />\n");
    // Attributes of a Property after Name do not matter.
    EXPECT_EQ(Read(document, Document("<Property Name=\"CPUBasePeriod\" Other=\"x\">3</Property>")), S_OK);
    EXPECT_EQ(XmlOf(document), Written(WrittenProperty("CPUBasePeriod", "3")));
}

TEST(ReadXml, AnEmptyUrlIsSkipped) {
    CEConfigData document;
    EXPECT_EQ(
        Read(document, Document("<Variable URL=\"\" Enable=\"False\"/><Variable URL=\"\" Enable=\"True\">91</Variable>"
                                "<Variable URL=\"ok\" Enable=\"True\"/>")),
        S_OK);
    EXPECT_EQ(XmlOf(document), Written(WrittenVariable("ok", true)));
}

TEST(ReadXml, AnEmptyPropertyReadsAsZero) {
    CEConfigData document;
    ASSERT_EQ(Read(document, Document("<Property Name=\"CPUBasePeriod\"/>")), S_OK);
    std::uint32_t period = 1;
    EXPECT_EQ(document.GetCPUBasePeriod(&period), S_OK);
    EXPECT_EQ(period, 0u);
}

TEST(ReadXml, MergesIntoAFilledDocument) {
    CEConfigData document;
    document.SetEngineMode(3);
    document.SetCPUBasePeriod(1);
    document.SetForcedVariable(Wide(u"VARIABLEA"), false, ByteBuffer("z", 1));
    document.SetForcedVariable(Wide(u"Mine"), true, ByteBuffer("a", 1));
    document.AddFaultConfiguration(ConfFault{1, 9, 9, 9, 9});
    document.AddFaultConfiguration(ConfFault{5, 5, 5, 5, 5});
    ASSERT_EQ(Read(document, ExampleXml()), S_OK);

    const std::string expected = Written(
        WrittenProperty("IOScanMode", "1") + WrittenProperty("IOScanPowerupMode", "0") +
        WrittenProperty("CPUBasePeriod", "10000") + WrittenProperty("ForcingEnabled", "True") +
        WrittenProperty("NetVarPublishingPeriod", "100") + WrittenProperty("IOScanPriority", "-5") +
        WrittenProperty("FaultToClear", "7") + WrittenVariable("VARIABLEA", true, "&amp;!!_A!") +
        WrittenVariable("Mine", true, "91") + WrittenVariable("VariableB", false) +
        "\t<FaultConfigurations>\n"
        "\t\t<Fault>\n\t\t\t<Property Name=\"Code\">1</Property>\n\t\t\t<Property Name=\"Level\">2</Property>\n"
        "\t\t\t<Property Name=\"FailureThreshold\">3</Property>\n\t\t\t<Property Name=\"SampleTime\">1000</Property>\n"
        "\t\t\t<Property Name=\"AfterLevel\">-1</Property>\n\t\t</Fault>\n"
        "\t\t<Fault>\n\t\t\t<Property Name=\"Code\">5</Property>\n\t\t\t<Property Name=\"Level\">5</Property>\n"
        "\t\t\t<Property Name=\"FailureThreshold\">5</Property>\n\t\t\t<Property Name=\"SampleTime\">5</Property>\n"
        "\t\t\t<Property Name=\"AfterLevel\">5</Property>\n\t\t</Fault>\n"
        "\t</FaultConfigurations>\n" +
        WrittenProperty("NetWatchdogEnabled", "False"));
    EXPECT_EQ(XmlOf(document), expected);
    // A second read of the same text changes nothing more.
    ASSERT_EQ(Read(document, ExampleXml()), S_OK);
    EXPECT_EQ(XmlOf(document), expected);
}

TEST(ReadXml, AFaultKeepsFieldsItLacksFromThePreviousOne) {
    CEConfigData document;
    // The first Fault starts from all zeros.
    ASSERT_EQ(Read(document, Document("<FaultConfigurations>"
                                      "<Fault>" +
                                      Property("Code", "1") + Property("Level", "-2") +
                                      "</Fault>"
                                      "<Fault>" +
                                      Property("Code", "2") + Property("SampleTime", "9") +
                                      "</Fault>"
                                      "</FaultConfigurations>")),
              S_OK);
    ConfFaultList faults;
    ASSERT_EQ(document.GetFaultConfigurations(&faults), S_OK);
    ASSERT_EQ(faults.Size(), 2u);
    EXPECT_EQ(faults[0].Level, -2);
    EXPECT_EQ(faults[0].FailureThreshold, 0u);
    EXPECT_EQ(faults[0].SampleTime, 0u);
    EXPECT_EQ(faults[0].AfterLevel, 0);
    EXPECT_EQ(faults[1].Code, 2);
    EXPECT_EQ(faults[1].Level, -2);
    EXPECT_EQ(faults[1].SampleTime, 9u);
}

TEST(ReadXml, AnEmptyFaultListIsPresent) {
    CEConfigData document;
    ASSERT_EQ(Read(document, Document("<FaultConfigurations/>")), S_OK);
    ConfFaultList faults;
    EXPECT_EQ(document.GetFaultConfigurations(&faults), S_OK);
    EXPECT_EQ(faults.Size(), 0u);
}

// Elements that the reader does not know are skipped with all their content, and every end tag
// acts only on what its own start tag pushed.
TEST(ReadXml, SkipsUnknownElementsWithTheirContent) {
    const char* skipped[] = {
        "<Unknown>"
        "<Property Name=\"CPUBasePeriod\">5</Property>"
        "</Unknown>",
        "<Property Name=\"Bogus\"><Property Name=\"CPUBasePeriod\">5</Property></Property>",
        "<Property>5</Property>",
        "<Property Other=\"CPUBasePeriod\" Name=\"CPUBasePeriod\">5</Property>",
        "<Property Name=\"Code\">5</Property>",
        "<FaultConfigurations><Other><Fault><Property Name=\"Code\">5</Property></Fault></Other></FaultConfigurations>",
        "<FaultConfigurations><Fault><Other/><Property Name=\"Bogus\">5</Property></Fault></FaultConfigurations>",
        "<Fault><Property Name=\"Code\">5</Property></Fault>",
    };
    for (const char* inner : skipped) {
        CEConfigData document;
        ASSERT_EQ(Read(document, Document(std::string(inner) + Property("IOScanMode", "3"))), S_OK) << inner;
        std::uint32_t period = 0;
        EXPECT_EQ(document.GetCPUBasePeriod(&period), S_FALSE) << inner;
        const std::string text = XmlOf(document);
        EXPECT_NE(text.find("<Property Name=\"IOScanMode\">3</Property>"), std::string::npos) << inner;
        EXPECT_EQ(text.find(">5<"), std::string::npos) << inner;
    }
    CEConfigData document;
    EXPECT_EQ(Read(document, Declaration + "<Other>" + Property("CPUBasePeriod", "5") + "</Other>"), S_OK);
    EXPECT_EQ(XmlOf(document), Declaration + "<CEConfig />\n");
}

// One row per cause of the failure table that a text can reach.
TEST(ReadXml, FailsOnEveryFaultyText) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not well-formed", Document("<Property Name=\"CPUBasePeriod\">5</Variable>")},
        {"no end tag", Declaration + "<CEConfig>"},
        {"text after the root", Document("") + "<CEConfig/>"},
        {"invalid byte", Document("<Variable URL=\"\xFF\" Enable=\"True\"/>")},
        {"over-long form", Document("<Variable URL=\"\xC0\xAF\" Enable=\"True\"/>")},
        {"surrogate written as three bytes", Document("<Variable URL=\"\xED\xA0\xBD\xED\xB8\x80\" Enable=\"True\"/>")},
        {"element inside a value", Document("<Property Name=\"CPUBasePeriod\"><Other/></Property>")},
        {"element inside a Variable",
         Document("<Variable URL=\"v\" Enable=\"True\"><Property Name=\"IOScanMode\">1</Property></Variable>")},
        {"unsigned out of range", Document(Property("CPUBasePeriod", "4294967296"))},
        {"unsigned fault field out of range",
         Document("<FaultConfigurations><Fault>" + Property("SampleTime", "99999999999") +
                  "</Fault></FaultConfigurations>")},
        {"signed out of range", Document(Property("FaultToClear", "2147483648"))},
        {"signed fault field out of range",
         Document("<FaultConfigurations><Fault>" + Property("Code", "-2147483649") + "</Fault></FaultConfigurations>")},
        {"an entity that XML does not predefine", Document(Property("CPUBasePeriod", "&period;"))},
    };
    for (const auto& c : cases) {
        CEConfigData document;
        EXPECT_EQ(Read(document, c.text), E_FAIL) << c.name;
    }
}

// A failed read tells a caller that asks where the reader stopped (line, column, byte of the
// text) and why: the parser's text for a text that is not well-formed, else the refusal of the
// reader's own step. Asking changes neither the answer nor what the document holds, and a read
// that succeeds clears what an earlier one said.
TEST(ReadXml, AFailedReadSaysWhereAndWhy) {
    const std::string mismatched =
        Document(Property("CPUBasePeriod", "5") + "<Property Name=\"IOScanMode\">1</Variable>");
    const std::string attributes = Document(Property("IOScanMode", "1") + "<Variable Enable=\"True\" URL=\"v\"/>");
    const std::string range = Document(Property("CPUBasePeriod", "4294967296"));
    const std::string doctype = Declaration + "<!DOCTYPE CEConfig>\n<CEConfig/>";
    const struct {
        const char* name;
        std::string text;
        std::size_t at;  // the byte where the read stops
        std::string reason;
    } cases[] = {
        {"an end tag of another element", mismatched, mismatched.find("</Variable>") + 2, "mismatched tag"},
        {"no element", "", 0, "no element found"},
        {"the reader's own refusal", attributes, attributes.find("<Variable"),
         "Invalid operation: Start Element: invalid attributes in Variable"},
        {"a number out of range", range, range.find("</Property>"), "Unable to convert."},
        // The parser tells of the declaration where its name ends.
        {"a document type declaration", doctype, doctype.find('>', doctype.find("<!DOCTYPE")),
         "a document type declaration, which a configuration document never holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned long line = 1;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < c.at; ++i) {
            if (c.text[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        CEConfigData unasked;
        const HRESULT answer = Read(unasked, c.text);
        CEConfigData document;
        ReadStop stop;
        EXPECT_EQ(document.ReadXml(c.text.data(), static_cast<std::uint32_t>(c.text.size()), nullptr, &stop), answer);
        EXPECT_EQ(answer, E_FAIL);
        EXPECT_EQ(XmlOf(document), XmlOf(unasked)) << "the same was read";
        EXPECT_STREQ(stop.reason, c.reason.c_str());
        EXPECT_EQ(stop.byte, c.at);
        EXPECT_EQ(stop.line, line);
        EXPECT_EQ(stop.column, c.at - lineStart + 1);
    }

    CEConfigData document;
    ReadStop stop;
    EXPECT_EQ(document.ReadXml(nullptr, 0, nullptr, &stop), E_POINTER);
    EXPECT_STREQ(stop.reason, "no text was given");
    EXPECT_FALSE(stop.Positioned());
    const std::string good = Document(Property("IOScanMode", "1"));
    EXPECT_EQ(document.ReadXml(good.data(), static_cast<std::uint32_t>(good.size()), nullptr, &stop), S_OK);
    EXPECT_STREQ(stop.reason, "");
    EXPECT_FALSE(stop.Positioned());
}

// No configuration document has a document type declaration, and a text from a controller that
// has one is refused before any of it is read: whatever it declares, entities that expand to far
// more than the text (exponentially, or one large entity used many times within the parser's
// amplification limit), an external entity used as a value (which would otherwise read as 0),
// entities left to an external subset, attribute defaults, or nothing at all.
TEST(ReadXml, RefusesEveryDocumentTypeDeclaration) {
    std::string laughs = "<!DOCTYPE CEConfig [\n<!ENTITY e0 \"lol\">\n";
    for (int i = 1; i <= 10; ++i) {
        laughs += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) laughs += "&e" + std::to_string(i - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<CEConfig>" + Property("CPUBasePeriod", "&e10;") + "</CEConfig>";
    // 6.4 MB of text from a text of 64 kB: below the size at which the parser starts to check
    // the amplification.
    std::string quadratic = "<!DOCTYPE CEConfig [<!ENTITY a \"" + std::string(64 * 1024, '0') + "\">]>\n<CEConfig>";
    for (int i = 0; i < 100; ++i) quadratic += "&a;";
    quadratic += Property("CPUBasePeriod", "5") + "</CEConfig>";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"exponential entities", Declaration + laughs},
        {"one large entity used many times", quadratic},
        {"an external entity as a value", "<!DOCTYPE CEConfig [<!ENTITY period SYSTEM \"period.txt\">]>\n<CEConfig>" +
                                              Property("CPUBasePeriod", "&period;") + "</CEConfig>"},
        {"an entity left to the external subset", "<!DOCTYPE CEConfig SYSTEM \"ceconfig.dtd\">\n<CEConfig>" +
                                                      Property("CPUBasePeriod", "&period;") + "</CEConfig>"},
        {"attribute defaults",
         "<!DOCTYPE CEConfig [<!ATTLIST Variable URL CDATA \"v\" Enable CDATA \"False\">]>\n"
         "<CEConfig><Variable/><Variable/></CEConfig>"},
        {"no declarations",
         Declaration + "<!DOCTYPE CEConfig>\n<CEConfig>" + Property("IOScanMode", "1") + "</CEConfig>"},
    };
    const std::string empty = XmlOf(CEConfigData());
    for (const auto& c : cases) {
        CEConfigData document;
        EXPECT_EQ(Read(document, c.text), E_FAIL) << c.name;
        EXPECT_EQ(XmlOf(document), empty) << c.name;
    }
}

TEST(ReadXml, AFailedReadKeepsWhatWasAppliedBefore) {
    CEConfigData document;
    EXPECT_EQ(Read(document,
                   Document(Property("CPUBasePeriod", "5") + "<Variable URL=\"off\" Enable=\"no\">91" +
                            "<FaultConfigurations><Fault>" + Property("Code", "3") + "</Fault></FaultConfigurations>" +
                            "<Property Name=\"IOScanMode\">1</Property>" + "</Variable>")),
              E_FAIL);
    // CPUBasePeriod was converted and the disabled variable entered at its start tag; nothing
    // after the failure (the element inside the Variable) was applied.
    EXPECT_EQ(XmlOf(document), Written(WrittenProperty("CPUBasePeriod", "5") + WrittenVariable("off", false)));

    // A failure in a start tag stops the read even for an empty element.
    EXPECT_EQ(
        Read(document, Document("<Variable URL=\"v2\" Enable=\"False\" Extra=\"x\"/>" + Property("IOScanMode", "1"))),
        E_FAIL);
    EXPECT_EQ(XmlOf(document), Written(WrittenProperty("CPUBasePeriod", "5") + WrittenVariable("off", false)));

    // An element inside a value fails in its start tag; the value element is not completed by
    // the end of that empty element.
    EXPECT_EQ(Read(document, Document("<Property Name=\"NetVarPublishingPeriod\"><x/></Property>")), E_FAIL);
    std::uint32_t period = 0;
    EXPECT_EQ(document.GetNetVarPublishingPeriod(&period), S_FALSE);

    // The next read of the same document works as usual.
    ASSERT_EQ(Read(document, Document(Property("IOScanMode", "2"))), S_OK);
    EXPECT_EQ(XmlOf(document), Written(WrittenProperty("IOScanMode", "2") + WrittenProperty("CPUBasePeriod", "5") +
                                       WrittenVariable("off", false)));
}

TEST(ReadXml, ToleratesWhiteSpaceAndAnyLayout) {
    CEConfigData document;
    ASSERT_EQ(
        Read(document, "\n<CEConfig  >\r\n  <Property   Name = 'CPUBasePeriod' >7</Property >\n\n</CEConfig>\n\n"),
        S_OK);
    std::uint32_t period = 0;
    EXPECT_EQ(document.GetCPUBasePeriod(&period), S_OK);
    EXPECT_EQ(period, 7u);
}

// A name beyond U+FFFF travels as one four-byte sequence and comes back as its surrogate pair.
TEST(ReadXml, ANameBeyondTheBasicPlaneRoundTrips) {
    CEConfigData written;
    const StringBase<wchar> name = Wide(u"Var\U0001F600\u00E9\u20AC");
    written.SetForcedVariable(name, true, ByteBuffer("abc", 3));
    const std::string text = XmlOf(written);
    EXPECT_NE(text.find("URL=\"Var\xF0\x9F\x98\x80\xC3\xA9\xE2\x82\xAC\""), std::string::npos);

    CEConfigData document;
    ASSERT_EQ(Read(document, text), S_OK);
    EXPECT_EQ(XmlOf(document), text);
    // The entry's name is the pair itself: forcing the same name again merges with it.
    document.SetForcedVariable(name, false);
    CEConfigData expected;
    expected.SetForcedVariable(name, false);
    EXPECT_EQ(XmlOf(document), XmlOf(expected));
}

// Names of every length around the reader's buffer for usual names (256 bytes) come back
// whole, also when a multi-byte character straddles that length.
TEST(ReadXml, LongNamesRoundTrip) {
    for (const std::uint32_t length : {1u, 255u, 256u, 257u, 1000u}) {
        for (const char16_t wide : {u'a', u'\u00E9', u'\u20AC'}) {
            CEConfigData written;
            written.SetForcedVariable(Wide((std::u16string(length - 1, u'n') + wide).c_str()), true,
                                      ByteBuffer("abc", 3));
            const std::string text = XmlOf(written);
            CEConfigData document;
            ASSERT_EQ(Read(document, text), S_OK) << length;
            EXPECT_EQ(XmlOf(document), text) << length;
        }
    }
}

// Names that differ only in tabs, line ends and spaces stay apart and come back unchanged: the
// text read and written again is the same text.
TEST(ReadXml, NamesWithTabsAndLineEndsRoundTrip) {
    CEConfigData written;
    for (const char16_t* name : {u"a\tb", u"a b", u"a\nb", u"a\rb", u"a\r\nb", u"\ta\t"}) {
        ASSERT_EQ(written.SetForcedVariable(Wide(name), true), S_OK);
    }
    const std::string text = XmlOf(written);
    CEConfigData document;
    ASSERT_EQ(Read(document, text), S_OK);
    EXPECT_EQ(XmlOf(document), text);
    // The names read back are the names written: forcing one of them again merges with it.
    document.SetForcedVariable(Wide(u"a\r\nb"), false);
    written.SetForcedVariable(Wide(u"a\r\nb"), false);
    EXPECT_EQ(XmlOf(document), XmlOf(written));
}

// Every prefix of the example document, placed just before a page that cannot be read, is
// either refused or read completely; only the prefixes that hold the whole root element pass.
TEST(ReadXml, EveryTruncationFailsOrSucceedsCleanly) {
    const std::string text = ExampleXml();
    const std::size_t complete = text.rfind("</CEConfig>") + std::string("</CEConfig>").size();
    for (std::size_t length = 0; length <= text.size(); ++length) {
        qv::test::GuardedBytes bytes(text.data(), static_cast<std::uint32_t>(length));
        CEConfigData document;
        const HRESULT result = document.ReadXml(bytes.Data(), bytes.Size());
        EXPECT_EQ(result, length >= complete ? S_OK : E_FAIL) << length;
        if (result == S_OK) {
            EXPECT_EQ(XmlOf(document), text);
        } else {
            XmlOf(document);  // whatever was applied still writes as a document
        }
    }
}

// Each allocation of the read in turn fails, once or from then on: the read either fails
// cleanly, leaving nothing allocated beyond the document, or it succeeds with everything read.
// It never reports success with a variable or fault missing.
TEST(ReadXml, OutOfMemoryInsideTheReadFailsIt) {
    const std::string text = ExampleXml();
    std::uint32_t allocations = 0;
    {
        CEConfigData document;
        const std::uint32_t before = qv::test::AllocationCount();
        ASSERT_EQ(Read(document, text), S_OK);
        allocations = qv::test::AllocationCount() - before;
    }
    ASSERT_GT(allocations, 5u);  // the read allocates for the values it collects
    for (const auto mode : {qv::test::FailFromThenOn, qv::test::FailOnce}) {
        for (std::uint32_t skip = 0; skip < allocations; ++skip) {
            CEConfigData document;
            HRESULT result = E_FAIL;
            {
                qv::test::ScopedAllocationFailure fail(skip, mode);
                result = Read(document, text);
            }
            if (mode == qv::test::FailFromThenOn) {
                EXPECT_EQ(result, E_FAIL) << skip;
            }
            if (result == S_OK) {
                EXPECT_EQ(XmlOf(document), text) << skip;
            } else {
                EXPECT_EQ(result, E_FAIL) << skip;
            }
        }
    }
}

}  // namespace

namespace {

// One step on a document that keeps the variable "v": a read of a text whose Variable holds
// `text` (null: an empty element), or a force through the setter with `bytes`.
struct ValueStep {
    const char* text;
    const char* bytes;
    std::string expected;  // the bytes the variable then holds
};

// A value read again replaces the one before, whether it is longer (new storage), shorter (the
// storage it had) or given by the setter (the caller's buffer, shared), and reads back exactly.
TEST(ReadXml, AValueReadAgainReplacesTheOneBefore) {
    const ValueStep steps[] = {
        {"?(F[", nullptr, "xyz"},
        {"?(F[?(F[?(F[?(F[?(F[?(F[?(F[?(F[?(F[?(F[", nullptr, "xyzxyzxyzxyzxyzxyzxyzxyzxyzxyz"},
        {"?!", nullptr, "x"},
        {nullptr, nullptr, ""},
        {"?(F[?(F[", nullptr, "xyzxyz"},
        {nullptr, "shared", "shared"},
        {"?(F[", nullptr, "xyz"},
    };
    CEConfigData document;
    for (const ValueStep& step : steps) {
        SCOPED_TRACE(step.expected);
        ByteBuffer given;
        if (step.bytes != nullptr) {
            given = Bytes(step.bytes);
            ASSERT_EQ(document.SetForcedVariable(Wide(u"v"), true, given), S_OK);
        } else {
            const std::string element = step.text != nullptr ? std::string(">") + step.text + "</Variable>" : "/>";
            ASSERT_EQ(Read(document, Document("<Variable URL=\"v\" Enable=\"True\"" + element)), S_OK);
        }
        ASSERT_EQ(document.ForcedVariableCount(), 1u);
        const ForcedValue& value = document.ForcedVariableAt(0).value;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.Data()), value.Size()), step.expected);
        if (step.bytes != nullptr) {
            EXPECT_EQ(value.Data(), given.Data()) << "the caller's bytes are shared";
        }
        CEConfigData expected;
        expected.SetForcedVariable(Wide(u"v"), true, Bytes(step.expected));
        EXPECT_EQ(XmlOf(document), XmlOf(expected));
    }
}

// The entries of a read take their storage by the block, not one allocation (or more) each:
// reading 2,000 variables with values makes far fewer allocations than there are variables.
TEST(ReadXml, ReadingManyVariablesAllocatesByTheBlock) {
    constexpr std::uint32_t count = 2000;
    CEConfigData written;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string name = "Chassis1/Module" + std::to_string(i % 17) + "/Variable_" + std::to_string(i);
        written.SetForcedVariable(StringBase<wchar>(StringBase<char>(name.c_str())), true, Bytes("12345678"));
    }
    const std::string text = XmlOf(written);
    CEConfigData document;
    const std::uint32_t before = qv::test::AllocationCount();
    ASSERT_EQ(Read(document, text), S_OK);
    EXPECT_LT(qv::test::AllocationCount() - before, count / 20);
    EXPECT_EQ(XmlOf(document), text);
}

}  // namespace
