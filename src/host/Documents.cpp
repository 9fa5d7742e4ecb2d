// Documents as a host sees them: read by the library's reader with its findings told to a sink
// that keeps them, and what they hold in std types.
#include <cstring>

#include "config/DocumentSettings.h"
#include "config/ReadFindings.h"
#include "config/ValueEncoding.h"
#include "host/DocumentData.h"
#include "host/HostText.h"

namespace tq::quorvel::host {

namespace {

Finding Kept(const pql::ReadFinding& finding) {
    return Finding{finding.line, finding.column, finding.text, finding.refuses};
}

// The reader's findings into a DocumentCheck: the first MaxFindings kept, the rest counted.
class Collected final : public pql::ReadFindings {
public:
    explicit Collected(DocumentCheck& check) : check_(check) {}

    bool Full() const override { return check_.findings.size() >= MaxFindings; }
    void Counted() override { ++check_.moreFindings; }
    void Found(pql::ReadFinding finding) override {
        if (finding.refuses && !check_.firstRefusal) check_.firstRefusal = Kept(finding);
        if (Full()) return Counted();
        check_.findings.push_back(Kept(finding));
    }
    void RestNotParsed() override { check_.toTheEnd = false; }
    void NotWellFormed(unsigned long line, unsigned long column, const char* reason) override {
        check_.wellFormed = false;
        check_.fault = Finding{line, column, reason, true};
    }

private:
    DocumentCheck& check_;
};

// A row for the setting when the document holds it.
template <class T>
void AddSetting(std::vector<DocumentSetting>& settings, const char* name, const pql::CEConfigData& document,
                HRESULT (pql::CEConfigData::*getter)(T*) const) {
    T value{};
    if ((document.*getter)(&value) == S_OK) {
        settings.push_back(DocumentSetting{name, std::is_same_v<T, bool>, static_cast<std::int64_t>(value)});
    }
}

}  // namespace

Document::Document() : data_(new Data) {}
Document::~Document() = default;

DocumentCheck Document::Read(const std::vector<std::uint8_t>& bytes) {
    data_.reset(new Data);
    DocumentCheck check;
    Collected findings(check);
    // An empty file is read as the empty text (not well-formed), not as a null pointer.
    static const std::uint8_t none = 0;
    const std::uint8_t* text = bytes.empty() ? &none : bytes.data();
    check.reads = data_->document.ReadXml(text, static_cast<std::uint32_t>(bytes.size()), &findings) == S_OK;
    return check;
}

std::vector<DocumentSetting> Document::Settings() const {
    std::vector<DocumentSetting> settings;
#define QV_HOST_SETTING(Name, Type, Code, Reading, Place, Getter, ...) \
    AddSetting<Type>(settings, #Name, data_->document, &pql::CEConfigData::Getter);
    QV_DOCUMENT_SETTINGS(QV_HOST_SETTING)
#undef QV_HOST_SETTING
    return settings;
}

std::vector<DocumentVariable> Document::Variables() const {
    std::vector<DocumentVariable> variables;
    const pql::CEConfigData& document = data_->document;
    for (std::uint32_t i = 0; i < document.ForcedVariableCount(); ++i) {
        const pql::ForcedVariable& v = document.ForcedVariableAt(i);
        DocumentVariable variable{Narrow(std::wstring(reinterpret_cast<const wchar_t*>(v.name.CStr()), v.name.Size())),
                                  v.enabled, std::vector<std::uint8_t>(v.value.Data(), v.value.Data() + v.value.Size()),
                                  std::string(pql::EncodedValueSize(v.value.Size()), '\0')};
        if (!variable.text.empty()) pql::EncodeValue(v.value.Data(), v.value.Size(), &variable.text[0]);
        variables.push_back(std::move(variable));
    }
    return variables;
}

bool Document::Faults(std::vector<ConfFault>& faults) const {
    pql::ConfFaultList list;
    faults.clear();
    if (data_->document.GetFaultConfigurations(&list) != S_OK) return false;
    for (const pql::ConfFault& f : list) {
        faults.push_back(ConfFault{f.Code, f.Level, f.FailureThreshold, f.SampleTime, f.AfterLevel});
    }
    return true;
}

bool Document::Checksum(std::uint32_t& checksum) const { return data_->document.GetXmlChecksum(&checksum) == S_OK; }

std::vector<std::string> SettingNames() {
    std::vector<std::string> names;
    for (const pql::SettingInfo& info : pql::DocumentSettings) names.emplace_back(info.name);
    return names;
}

bool IsSignedSetting(const char* name) {
    for (const pql::SettingInfo& info : pql::DocumentSettings) {
        if (std::strcmp(info.name, name) == 0) return info.kind == pql::SettingKind::Signed;
    }
    return false;
}

}  // namespace tq::quorvel::host
