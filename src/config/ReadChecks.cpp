#include "config/ReadChecks.h"

#include <cctype>

#include <expat.h>

#include "config/ValueEncoding.h"

namespace tq::pql::read {

namespace {

bool SameNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    }
    return *a == '\0' && *b == '\0';
}

bool IsTrueOrFalse(const char* text) { return SameNoCase(text, "True") || SameNoCase(text, "False"); }

bool IsPlainNumber(const std::string& text, bool isSigned) {
    const std::size_t start = isSigned && !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == start) return false;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

std::string Shown(const std::string& text) { return text.size() <= 40 ? text : text.substr(0, 37) + "..."; }

// Pairs of hexadecimal digits, as tools print value bytes.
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
    std::vector<unsigned char> read(DecodedValueSize(static_cast<std::uint32_t>(text.size())));
    DecodeValue(text.data(), static_cast<std::uint32_t>(text.size()), read.data());
    std::vector<unsigned char> meant;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        meant.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    std::string encoded(EncodedValueSize(static_cast<std::uint32_t>(meant.size())), '\0');
    EncodeValue(meant.data(), static_cast<std::uint32_t>(meant.size()), &encoded[0]);
    return "the value of Variable '" + Shown(name) + "' looks like hexadecimal bytes, but a value is written in the " +
           "document's own encoding: the reader reads the bytes " + Hex(read) + "; the bytes " + Shown(text) +
           " are written " + Shown(encoded);
}

const char* Holds(std::int32_t top) {
    switch (top) {
    case CEConfigElement: return "CEConfig holds Property, Variable and FaultConfigurations";
    case FaultConfigurationsElement: return "FaultConfigurations holds Fault elements";
    default: return "Fault holds Property elements";
    }
}

}  // namespace

ReadChecks::Position ReadChecks::Here() const {
    return {static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_)),
            static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser_)) + 1};
}

void ReadChecks::Started(std::int32_t top, std::int32_t code, const char* name, const char** attributes) {
    Frame frame{Here(), {}, false};
    if (IsValueCode(top)) {
        Report(frame.at, true,
               [&] { return std::string("element <") + name + "> inside a value: the reader refuses the document"; });
    } else if (top != Skipped && code == Skipped) {
        NotRead(top, name, attributes, frame.at);
    } else if (code == VariableElement) {
        VariableStarted(attributes, frame.at);
        frame.name = attributes[1] != nullptr ? attributes[1] : "";
    } else if (IsValueCode(code)) {
        frame.name = attributes[1];
        for (const char** extra = attributes + 2; *extra != nullptr; extra += 2) {
            Report(frame.at, false, [&] {
                return std::string("attribute ") + extra[0] + " of Property '" + frame.name + "' is ignored";
            });
        }
    } else if (code == FaultElement) {
        fault_ = FaultSeen();
    }
    stack_.push_back(std::move(frame));
}

void ReadChecks::NotRead(std::int32_t top, const std::string& name, const char** attributes, Position at) {
    if (top == DocumentLevel) {
        return Report(at, false, [&] {
            return "root element <" + name + "> is not CEConfig: the reader reads nothing of the document";
        });
    }
    const bool inFault = top == FaultElement;
    if (name != "Property" || (top != CEConfigElement && !inFault)) {
        return Report(at, false, [&] { return "element <" + name + "> is not read (" + Holds(top) + ")"; });
    }
    if (attributes[0] == nullptr || !Equal(attributes[0], "Name")) {
        return Report(at, false,
                      [] { return std::string("a Property without Name as its first attribute is not read"); });
    }
    Report(at, false, [&] {
        return std::string("Property '") + Shown(attributes[1]) + "' is not " +
               (inFault ? "a field of a fault configuration" : "a setting that the reader knows") + ": it is not read";
    });
}

void ReadChecks::VariableStarted(const char** attributes, Position at) {
    if (!ExactVariableAttributes(attributes)) {
        return Report(at, true, [] {
            return std::string(
                "a Variable needs exactly the attributes URL and Enable, in this order: the reader refuses the "
                "document");
        });
    }
    if (IsTrueOrFalse(attributes[3])) return;
    Report(at, false, [&] {
        return "Enable '" + Shown(attributes[3]) + "' of Variable '" + Shown(attributes[1]) +
               "' is not True or False: the reader reads False";
    });
}

void ReadChecks::TextOutside(std::int32_t top, const char* piece, int length) {
    Frame& frame = stack_.back();
    if (top == Skipped || frame.textReported) return;
    const std::string text(piece, static_cast<std::size_t>(length));
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return;
    frame.textReported = true;
    Report(Here(), false, [&] { return "text '" + Shown(text.substr(first)) + "' outside a value is ignored"; });
}

void ReadChecks::ValueEnding(std::int32_t code, const char* text, bool flag) {
    const Frame& value = stack_.back();
    const int field = FaultFieldIndex(code);
    if (field >= 0) {
        if (fault_.fields[field]) {
            Report(value.at, false, [&] { return value.name + " is given again: the later value counts"; });
        }
        fault_.fields[field] = true;
        if (field == 0) fault_.code = text;
    } else {
        const auto first = settingsSeen_.emplace(value.name, value.at.line);
        if (!first.second) {
            Report(value.at, false, [&] {
                return value.name + " is given again (first at line " + std::to_string(first.first->second) +
                       "): the later value counts";
            });
        }
    }
    if (!flag || IsTrueOrFalse(text)) return;
    Report(value.at, false,
           [&] { return value.name + " '" + Shown(text) + "' is not True or False: the reader reads False"; });
}

void ReadChecks::NumberRead(const char* text, bool isSigned, const std::string& read) {
    const Frame& value = stack_.back();
    if (IsPlainNumber(text, isSigned)) return;
    Report(value.at, false, [&] {
        return value.name + " '" + Shown(text) + "' is not " + (isSigned ? "a number" : "an unsigned number") +
               ": the reader reads " + read;
    });
}

void ReadChecks::OutOfRange(const char* text) {
    const Frame& value = stack_.back();
    Report(value.at, true,
           [&] { return value.name + " '" + Shown(text) + "' is out of range: the reader refuses the document"; });
}

void ReadChecks::FaultEnded() {
    const Frame& frame = stack_.back();
    std::string missing;
    for (std::size_t i = 0; i < FaultFieldCount; ++i) {
        if (!fault_.fields[i]) missing += std::string(missing.empty() ? "" : ", ") + FaultProperties[i].name;
    }
    if (!missing.empty()) {
        Report(frame.at, false, [&] {
            return "a Fault without " + missing +
                   ": the reader takes what is missing from the fault before it (0 for the first)";
        });
    }
    if (!fault_.fields[0]) return;
    const auto first = faultCodes_.emplace(fault_.code, frame.at.line);
    if (first.second) return;
    Report(frame.at, false, [&] {
        return "Code " + Shown(fault_.code) + " is given again (first at line " + std::to_string(first.first->second) +
               "): the later fault configuration replaces the earlier one";
    });
}

void ReadChecks::VariableEnded(const char* text, std::uint32_t size) {
    const Frame& frame = stack_.back();
    const std::string value(text, size);
    for (const char c : value) {
        if (c >= '!' && c <= '`') continue;
        return Report(frame.at, false, [&] {
            return "the value of Variable '" + Shown(frame.name) +
                   "' holds characters outside its encoding ('!' to '`'): the reader decodes them as other bytes";
        });
    }
    if (LooksLikeHex(value)) Report(frame.at, false, [&] { return HexLookalike(frame.name, value); });
}

void ReadChecks::Doctype() {
    Report(Here(), true, [] {
        return std::string("a document type declaration (DOCTYPE): the reader refuses every document that has one");
    });
    sink_.RestNotParsed();
}

}  // namespace tq::pql::read
