// The reader's findings of a document, kept as doc check and plan show them.
#include "DocumentCheck.h"

namespace scanctl {

namespace {

class Collected : public tq::pql::ReadFindings {
public:
    explicit Collected(DocumentCheck& check) : check_(check) {}

    bool Full() const override { return check_.findings.size() >= MaxFindings; }
    void Counted() override { ++check_.moreFindings; }
    void Found(Finding finding) override {
        if (finding.refuses && !check_.firstRefusal) check_.firstRefusal = finding;
        if (Full()) return Counted();
        check_.findings.push_back(std::move(finding));
    }
    void RestNotParsed() override { check_.toTheEnd = false; }
    void NotWellFormed(unsigned long line, unsigned long column, const char* reason) override {
        check_.wellFormed = false;
        check_.fault = Finding{line, column, reason, true};
    }

private:
    DocumentCheck& check_;
};

}  // namespace

DocumentCheck ReadChecked(const std::vector<std::uint8_t>& bytes, tq::pql::CEConfigData& document) {
    DocumentCheck check;
    Collected findings(check);
    // An empty file is read as the empty text (not well-formed), not as a null pointer.
    static const std::uint8_t none = 0;
    const std::uint8_t* data = bytes.empty() ? &none : bytes.data();
    check.reads = document.ReadXml(data, static_cast<std::uint32_t>(bytes.size()), &findings) == S_OK;
    return check;
}

DocumentCheck CheckDocument(const std::vector<std::uint8_t>& bytes) {
    tq::pql::CEConfigData document;
    return ReadChecked(bytes, document);
}

}  // namespace scanctl
