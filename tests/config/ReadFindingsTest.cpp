// The reader's findings as a sink sees them: they change nothing of the read, each comes at its
// element, none after a refusal (but whether the rest is well-formed is still told), and a full
// sink is only counted to.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "config/CEConfigData.h"
#include "config/ReadFindings.h"

namespace {

using namespace tq::pql;
using qv::test::XmlOf;

class Recorded : public ReadFindings {
public:
    explicit Recorded(std::size_t room = 100) : room_(room) {}
    bool Full() const override { return found.size() >= room_; }
    void Counted() override { ++counted; }
    void Found(ReadFinding finding) override { found.push_back(std::move(finding)); }
    void RestNotParsed() override { restNotParsed = true; }
    void NotWellFormed(unsigned long line, unsigned long column, const char* reason) override {
        malformed = std::to_string(line) + ":" + std::to_string(column) + " " + reason;
    }

    std::vector<ReadFinding> found;
    int counted = 0;
    bool restNotParsed = false;
    std::string malformed;

private:
    std::size_t room_;
};

HRESULT Read(CEConfigData& document, const std::string& text, ReadFindings* findings) {
    return document.ReadXml(text.data(), static_cast<std::uint32_t>(text.size()), findings);
}

TEST(ReadFindings, ASinkChangesNothingOfTheRead) {
    const std::string texts[] = {
        "<CEConfig><Property Name=\"CPUBasePeriod\">5</Property></CEConfig>",
        "<CEConfig><Property Name=\"CPUBasePeriod\">5x</Property><Other>t</Other><Variable URL=\"v\" "
        "Enable=\"yes\">!!</Variable><FaultConfigurations><Fault><Property Name=\"Code\">3</Property></Fault>"
        "</FaultConfigurations></CEConfig>",
        "<CEConfig><Property Name=\"IOScanPriority\">1</Property><Property Name=\"CPUBasePeriod\">99999999999"
        "</Property><Property Name=\"IOScanPowerupMode\">2</Property></CEConfig>",
        "<CEConfig><Property Name=\"CPUBasePeriod\">5</Property><x></CEConfig>",
        "<!DOCTYPE CEConfig><CEConfig/>",
    };
    for (const std::string& text : texts) {
        CEConfigData plain, checked;
        Recorded findings;
        const HRESULT result = Read(plain, text, nullptr);
        EXPECT_EQ(Read(checked, text, &findings), result) << text;
        EXPECT_EQ(XmlOf(checked), XmlOf(plain)) << text;
    }
}

TEST(ReadFindings, EachComesAtItsElementInDocumentOrder) {
    CEConfigData document;
    Recorded findings;
    ASSERT_EQ(Read(document,
                   "<CEConfig>\n<Setting/>\n  <Property Name=\"CPUBasePeriod\">5x</Property>\n"
                   "<FaultConfigurations><Fault><Property Name=\"Code\">1</Property></Fault></FaultConfigurations>"
                   "</CEConfig>",
                   &findings),
              S_OK);
    ASSERT_EQ(findings.found.size(), 3u);
    const struct {
        unsigned long line, column;
        const char* start;
    } expected[] = {{2, 1, "element <Setting> is not read"},
                    {3, 3, "CPUBasePeriod '5x' is not an unsigned number: the reader reads 5"},
                    {4, 22, "a Fault without Level"}};
    for (std::size_t i = 0; i < findings.found.size(); ++i) {
        const ReadFinding& f = findings.found[i];
        EXPECT_EQ(f.line, expected[i].line) << f.text;
        EXPECT_EQ(f.column, expected[i].column) << f.text;
        EXPECT_EQ(f.text.rfind(expected[i].start, 0), 0u) << f.text;
        EXPECT_FALSE(f.refuses) << f.text;
    }
    EXPECT_TRUE(findings.malformed.empty());
    EXPECT_FALSE(findings.restNotParsed);
}

// After the refusal the reader makes no more findings, but parses on to tell whether the rest
// is well-formed; at a document type declaration it stops parsing and says so.
TEST(ReadFindings, NoneAfterARefusal) {
    CEConfigData document;
    Recorded refused;
    EXPECT_EQ(Read(document, "<CEConfig><Property Name=\"CPUBasePeriod\">99999999999</Property><x/>\n<y></CEConfig>",
                   &refused),
              E_FAIL);
    ASSERT_EQ(refused.found.size(), 1u);
    EXPECT_TRUE(refused.found[0].refuses);
    EXPECT_EQ(refused.found[0].column, 11u);
    EXPECT_EQ(refused.malformed, "2:6 mismatched tag");
    EXPECT_FALSE(refused.restNotParsed);

    Recorded doctype;
    EXPECT_EQ(Read(document, "<!DOCTYPE CEConfig><CEConfig><x></CEConfig>", &doctype), E_FAIL);
    ASSERT_EQ(doctype.found.size(), 1u);
    EXPECT_TRUE(doctype.found[0].refuses);
    EXPECT_TRUE(doctype.restNotParsed);
    EXPECT_TRUE(doctype.malformed.empty()) << doctype.malformed;
}

TEST(ReadFindings, AFullSinkIsOnlyCountedToButARefusalStillComes) {
    std::string text = "<CEConfig>";
    for (int i = 0; i < 5; ++i) text += "<x/>";
    text += "<Property Name=\"CPUBasePeriod\">99999999999</Property></CEConfig>";
    CEConfigData document;
    Recorded findings(2);
    EXPECT_EQ(Read(document, text, &findings), E_FAIL);
    ASSERT_EQ(findings.found.size(), 3u);
    EXPECT_EQ(findings.counted, 3);
    EXPECT_FALSE(findings.found[1].refuses);
    EXPECT_TRUE(findings.found[2].refuses);
}

}  // namespace
