// The checker walks the document as ReadXml does: the same elements at the same depths, the same
// Property names, the same conversions of values; where the reader skips, ignores or converts
// leniently, it records a finding at the element's position.
#include "DocumentCheck.h"

#include <cctype>
#include <cstring>
#include <climits>
#include <map>
#include <memory>
#include <type_traits>

#include <expat.h>

#include "config/CEConfigData.h"
#include "config/DocumentSettings.h"
#include "config/ValueEncoding.h"
#include "foundation/IntegerConversion.h"

namespace scanctl {

namespace {

enum class Reading { Unsigned, Signed, Flag };

// A Property that the reader knows: how its value is read and whether its value is signed.
struct Field {
    const char* name;
    Reading reading;
    bool isSigned;
};

constexpr Reading Of(tq::pql::SettingReading reading) {
    return reading == tq::pql::SettingReading::Flag     ? Reading::Flag
           : reading == tq::pql::SettingReading::Signed ? Reading::Signed
                                                        : Reading::Unsigned;
}

constexpr Field DocumentFields[] = {
#define QV_CHECK_FIELD(Name, Type, Code, ReadingName, ...) \
    {#Name, Of(tq::pql::SettingReading::ReadingName), std::is_signed_v<Type>},
    QV_DOCUMENT_SETTINGS(QV_CHECK_FIELD)
#undef QV_CHECK_FIELD
};

constexpr Field FaultFields[] = {
    {"Code", Reading::Signed, true},
    {"Level", Reading::Signed, true},
    {"FailureThreshold", Reading::Unsigned, false},
    {"SampleTime", Reading::Unsigned, false},
    {"AfterLevel", Reading::Signed, true},
};
constexpr std::size_t FaultFieldCount = sizeof FaultFields / sizeof FaultFields[0];

enum class Place { Document, CEConfig, Faults, Fault, Value, Variable, Skipped };

struct Frame {
    explicit Frame(Place where) : place(where) {}
    Place place;
    const Field* field = nullptr;  // of a Value
    std::string name;              // the Property's Name, or the Variable's URL
    unsigned long line = 0, column = 0;
    std::string text;
    bool textReported = false;
    bool seen[FaultFieldCount] = {};  // of a Fault: the fields given
};

bool SameNoCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

bool IsPlainNumber(const std::string& text, bool isSigned) {
    const std::size_t start = isSigned && !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == start) return false;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// What the reader makes of a number's text, as the reader converts it; throws when it refuses.
std::string ReadAs(const std::string& text, const Field& field) {
    if (field.reading == Reading::Signed) {
        const auto n = static_cast<std::uint32_t>(text.size());
        return std::to_string(tq::pql::osdep::StringToInteger<std::int32_t>(text.c_str(), n, 10, false));
    }
    const std::uint32_t value = tq::pql::osdep::StringToInteger<std::uint32_t>(
        text.c_str(), static_cast<std::uint32_t>(text.size()), 10, false);
    return field.isSigned ? std::to_string(static_cast<std::int32_t>(value)) : std::to_string(value);
}

template <std::size_t N>
const Field* FindField(const char* name, const Field (&fields)[N]) {
    for (const Field& field : fields) {
        if (std::strcmp(field.name, name) == 0) return &field;
    }
    return nullptr;
}

std::string Shown(const std::string& text) { return text.size() <= 40 ? text : text.substr(0, 37) + "..."; }

// Pairs of hexadecimal digits, as force and doc show print value bytes.
bool LooksLikeHex(const std::string& text) {
    if (text.empty() || text.size() % 2 != 0) return false;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char b : bytes) text += std::string{digits[b >> 4], digits[b & 15]};
    return text;
}

// What a Variable's value that looks like hexadecimal bytes holds, and the text of those bytes.
std::string HexLookalike(const std::string& name, const std::string& text) {
    std::vector<unsigned char> read(tq::pql::DecodedValueSize(static_cast<std::uint32_t>(text.size())));
    tq::pql::DecodeValue(text.data(), static_cast<std::uint32_t>(text.size()), read.data());
    std::vector<unsigned char> meant;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        meant.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    std::string encoded(tq::pql::EncodedValueSize(static_cast<std::uint32_t>(meant.size())), '\0');
    tq::pql::EncodeValue(meant.data(), static_cast<std::uint32_t>(meant.size()), &encoded[0]);
    return "the value of Variable '" + Shown(name) + "' looks like hexadecimal bytes, but a value is written in the " +
           "document's own encoding: the reader reads the bytes " + Hex(read) + "; the bytes " + Shown(text) +
           " are written " + Shown(encoded);
}

class Checker {
public:
    explicit Checker(XML_Parser parser) : parser_(parser) { stack_.push_back(Frame(Place::Document)); }

    void Start(const char* name, const char** attributes);
    void Text(const char* piece, int length);
    void End();
    void Note(const std::string& text, bool refuses = false) { Record(Line(), Column(), text, refuses); }
    void Doctype();

    std::vector<Finding> findings;
    std::uint64_t moreFindings = 0;
    std::optional<Finding> firstRefusal;
    bool stopped = false;

private:
    unsigned long Line() const { return static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_)); }
    unsigned long Column() const { return static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser_)) + 1; }
    // Past MaxFindings a finding that the reader does not refuse the document for is only
    // counted: true then, and the caller makes no text for it (an element's findings cost no
    // more than their count).
    bool OnlyCounted() {
        if (findings.size() < MaxFindings) return false;
        ++moreFindings;
        return true;
    }
    void Record(unsigned long line, unsigned long column, const std::string& text, bool refuses) {
        if (refuses && !firstRefusal) firstRefusal = Finding{line, column, text, refuses};
        if (findings.size() < MaxFindings) {
            findings.push_back(Finding{line, column, text, refuses});
        } else {
            ++moreFindings;
        }
    }
    Frame Open(Place place) const {
        Frame frame(place);
        frame.line = Line();
        frame.column = Column();
        return frame;
    }
    Frame StartIn(Place top, const std::string& name, const char** attributes);
    Frame StartProperty(const char** attributes, bool inFault);
    Frame StartVariable(const char** attributes);
    void EndValue(const Frame& value);
    void EndFault(const Frame& fault);

    XML_Parser parser_;
    std::vector<Frame> stack_;
    std::map<std::string, unsigned long> settingsSeen_;
    std::map<std::string, unsigned long> faultCodes_;
};

void Checker::Start(const char* name, const char** attributes) {
    const Place top = stack_.back().place;
    if (top == Place::Value || top == Place::Variable) {
        Note(std::string("element <") + name + "> inside a value: the reader refuses the document", true);
        stack_.push_back(Open(Place::Skipped));
        return;
    }
    stack_.push_back(top == Place::Skipped ? Open(Place::Skipped) : StartIn(top, name, attributes));
}

Frame Checker::StartIn(Place top, const std::string& name, const char** attributes) {
    const char* expected = "";
    if (top == Place::Document) {
        if (name == "CEConfig") return Open(Place::CEConfig);
        Note("root element <" + name + "> is not CEConfig: the reader reads nothing of the document");
        return Open(Place::Skipped);
    }
    if (top == Place::CEConfig) {
        if (name == "Property") return StartProperty(attributes, false);
        if (name == "Variable") return StartVariable(attributes);
        if (name == "FaultConfigurations") return Open(Place::Faults);
        expected = "CEConfig holds Property, Variable and FaultConfigurations";
    } else if (top == Place::Faults) {
        if (name == "Fault") return Open(Place::Fault);
        expected = "FaultConfigurations holds Fault elements";
    } else if (top == Place::Fault) {
        if (name == "Property") return StartProperty(attributes, true);
        expected = "Fault holds Property elements";
    }
    if (!OnlyCounted()) Note("element <" + name + "> is not read (" + expected + ")");
    return Open(Place::Skipped);
}

Frame Checker::StartProperty(const char** attributes, bool inFault) {
    if (attributes[0] == nullptr || std::strcmp(attributes[0], "Name") != 0) {
        Note("a Property without Name as its first attribute is not read");
        return Open(Place::Skipped);
    }
    const Field* field = inFault ? FindField(attributes[1], FaultFields) : FindField(attributes[1], DocumentFields);
    if (field == nullptr) {
        if (OnlyCounted()) return Open(Place::Skipped);
        Note(std::string("Property '") + Shown(attributes[1]) + "' is not " +
             (inFault ? "a field of a fault configuration" : "a setting that the reader knows") + ": it is not read");
        return Open(Place::Skipped);
    }
    for (const char** extra = attributes + 2; *extra != nullptr; extra += 2) {
        Note(std::string("attribute ") + extra[0] + " of Property '" + field->name + "' is ignored");
    }
    Frame frame = Open(Place::Value);
    frame.field = field;
    frame.name = field->name;
    return frame;
}

Frame Checker::StartVariable(const char** attributes) {
    const bool exact = attributes[0] != nullptr && std::strcmp(attributes[0], "URL") == 0 && attributes[2] != nullptr &&
                       std::strcmp(attributes[2], "Enable") == 0 && attributes[4] == nullptr;
    if (!exact) {
        Note("a Variable needs exactly the attributes URL and Enable, in this order: the reader refuses the document",
             true);
        return Open(Place::Skipped);
    }
    const std::string enable = attributes[3];
    if (!SameNoCase(enable, "True") && !SameNoCase(enable, "False")) {
        Note("Enable '" + Shown(enable) + "' of Variable '" + Shown(attributes[1]) +
             "' is not True or False: the reader reads False");
    }
    Frame frame = Open(Place::Variable);
    frame.name = attributes[1];
    return frame;
}

void Checker::Text(const char* piece, int length) {
    Frame& top = stack_.back();
    const std::string text(piece, static_cast<std::size_t>(length));
    if (top.place == Place::Value || top.place == Place::Variable) {
        top.text += text;
        return;
    }
    if (top.place == Place::Skipped || top.textReported || text.find_first_not_of(" \t\r\n") == std::string::npos) {
        return;
    }
    top.textReported = true;
    if (!OnlyCounted())
        Note("text '" + Shown(text.substr(text.find_first_not_of(" \t\r\n"))) + "' outside a value is ignored");
}

void Checker::End() {
    const Frame frame = stack_.back();
    stack_.pop_back();
    if (frame.place == Place::Value) EndValue(frame);
    if (frame.place == Place::Fault) EndFault(frame);
    if (frame.place == Place::Variable) {
        for (char c : frame.text) {
            if (c >= '!' && c <= '`') continue;
            Record(frame.line, frame.column,
                   "the value of Variable '" + Shown(frame.name) +
                       "' holds characters outside its encoding ('!' to '`'): the reader decodes them as other bytes",
                   false);
            return;
        }
        if (LooksLikeHex(frame.text)) Record(frame.line, frame.column, HexLookalike(frame.name, frame.text), false);
    }
}

void Checker::EndValue(const Frame& value) {
    Frame& owner = stack_.back();
    const std::string& text = value.text;
    const std::string what = value.name + " '" + Shown(text) + "'";
    if (owner.place == Place::Fault) {
        const std::size_t index = static_cast<std::size_t>(value.field - FaultFields);
        if (owner.seen[index])
            Record(value.line, value.column, value.name + " is given again: the later value counts", false);
        owner.seen[index] = true;
        if (index == 0) owner.name = text;
    } else {
        const auto first = settingsSeen_.emplace(value.name, value.line);
        if (!first.second) {
            Record(value.line, value.column,
                   value.name + " is given again (first at line " + std::to_string(first.first->second) +
                       "): the later value counts",
                   false);
        }
    }
    if (value.field->reading == Reading::Flag) {
        if (!SameNoCase(text, "True") && !SameNoCase(text, "False")) {
            Record(value.line, value.column, what + " is not True or False: the reader reads False", false);
        }
        return;
    }
    try {
        const std::string read = ReadAs(text, *value.field);
        if (!IsPlainNumber(text, value.field->isSigned)) {
            Record(value.line, value.column,
                   what + " is not " + (value.field->isSigned ? "a number" : "an unsigned number") +
                       ": the reader reads " + read,
                   false);
        }
    } catch (const std::exception&) {
        Record(value.line, value.column, what + " is out of range: the reader refuses the document", true);
    }
}

void Checker::EndFault(const Frame& fault) {
    std::string missing;
    for (std::size_t i = 0; i < FaultFieldCount; ++i) {
        if (!fault.seen[i]) missing += std::string(missing.empty() ? "" : ", ") + FaultFields[i].name;
    }
    if (!missing.empty()) {
        Record(fault.line, fault.column,
               "a Fault without " + missing +
                   ": the reader takes what is missing from the fault before it (0 for the first)",
               false);
    }
    if (!fault.seen[0]) return;
    const auto first = faultCodes_.emplace(fault.name, fault.line);
    if (!first.second) {
        Record(fault.line, fault.column,
               "Code " + Shown(fault.name) + " is given again (first at line " + std::to_string(first.first->second) +
                   "): the later fault configuration replaces the earlier one",
               false);
    }
}

// The reader refuses a document type declaration before any of it is read; the check stops
// there too, as its declarations may cost work far beyond the text's length.
void Checker::Doctype() {
    Note("a document type declaration (DOCTYPE): the reader refuses every document that has one", true);
    stopped = true;
    XML_StopParser(parser_, XML_FALSE);
}

// ---- Expat -----------------------------------------------------------------------------------

void XMLCALL OnStart(void* checker, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Checker*>(checker)->Start(name, attributes);
}
void XMLCALL OnEnd(void* checker, const XML_Char*) { static_cast<Checker*>(checker)->End(); }
void XMLCALL OnText(void* checker, const XML_Char* piece, int length) {
    static_cast<Checker*>(checker)->Text(piece, length);
}
void XMLCALL OnDoctype(void* checker, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Checker*>(checker)->Doctype();
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

DocumentCheck CheckDocument(const std::vector<std::uint8_t>& bytes) {
    DocumentCheck check;
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser || bytes.size() > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
    Checker checker(parser.get());
    XML_SetUserData(parser.get(), &checker);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    if (XML_Parse(parser.get(), data, static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_OK && !checker.stopped) {
        check.wellFormed = false;
        check.fault = Finding{static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())),
                              static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser.get())) + 1,
                              XML_ErrorString(XML_GetErrorCode(parser.get())), true};
    }
    check.toTheEnd = !checker.stopped;
    check.findings = std::move(checker.findings);
    check.moreFindings = checker.moreFindings;
    check.firstRefusal = std::move(checker.firstRefusal);
    tq::pql::CEConfigData document;
    check.reads = document.ReadXml(bytes.data(), static_cast<std::uint32_t>(bytes.size())) == S_OK;
    return check;
}

}  // namespace scanctl
