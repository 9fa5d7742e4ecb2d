// ReadXml: a CEConfig text read into a document with the Expat parser.
//
// Sections: element codes; the three element steps (start, character data, end), which work on
// the reader state of CEConfigData; the Expat handlers, which run each step inside a guard that
// stops the parser on any exception, and the refusal of a document type declaration; ReadXml
// itself.
//
// The start step pushes one code for every element, also for one it does not recognise (the
// code Skipped, whose content is skipped likewise), and the end step pops exactly that entry,
// so that an end tag only ever acts on the entry of its own start tag.
#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

#include <expat.h>

#include "config/CEConfigData.h"
#include "config/DocumentSettings.h"
#include "config/ReadChecks.h"
#include "config/ReadElementCodes.h"
#include "config/ReadFindings.h"
#include "config/ReadStop.h"
#include "config/Utf8.h"
#include "config/ValueEncoding.h"
#include "foundation/Exceptions.h"
#include "foundation/IntegerConversion.h"

namespace tq::pql {

namespace {

using exception::InvalidOperation2;

using namespace read;

// Whether a text reads as true: it equals "True" under the narrow CompareNoCase. The text
// "True" itself, which nearly every document holds, needs no call of the system: every text
// collates equal to itself.
bool IsTrue(const char* text) { return Equal(text, "True") || CompareNoCase(text, "True") == 0; }

using Text = ReadBuffer<char>;

bool IsTrue(Text& text) { return IsTrue(text.Terminated()); }

// The usual number of a document, an optional sign and one to nine ASCII digits and nothing
// else, read without the general conversion, whose digit tests go through the C run-time's
// locale for every character; the result is the one the conversion gives (below 10^9 the
// magnitude cannot overflow, and a minus sign negates it modulo 2^32). False for any other text.
bool ReadShortDecimal(const Text& text, std::uint32_t& pattern) noexcept {
    const char* chars = text.Data();
    std::uint32_t size = text.Size();
    if (size == 0) return false;
    const bool minus = chars[0] == '-';
    if (minus || chars[0] == '+') {
        ++chars;
        --size;
    }
    if (size == 0 || size > 9) return false;
    std::uint32_t magnitude = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint32_t digit = static_cast<unsigned char>(chars[i]) - static_cast<unsigned char>('0');
        if (digit > 9) return false;
        magnitude = magnitude * 10 + digit;
    }
    pattern = minus ? 0u - magnitude : magnitude;
    return true;
}

std::uint32_t ToUnsigned(Text& text) {
    std::uint32_t pattern = 0;
    if (ReadShortDecimal(text, pattern)) return pattern;
    return osdep::StringToInteger<std::uint32_t>(text.Terminated(), text.Size(), 10, false);
}

// A short decimal's magnitude is below 2^31, so its sign always matches the minus sign.
std::int32_t ToSigned(Text& text) {
    std::uint32_t pattern = 0;
    if (ReadShortDecimal(text, pattern)) return static_cast<std::int32_t>(pattern);
    return osdep::StringToInteger<std::int32_t>(text.Terminated(), text.Size(), 10, false);
}

// The value of a setting's text, converted as its row says. IOScanPriority is read with the
// unsigned conversion, which gives every signed value back with the same 32 bits.
template <class T, SettingReading reading>
T Converted(Text& text) {
    static_assert((reading == SettingReading::Flag) == std::is_same_v<T, bool>, "Flag is the reading of a bool");
    if constexpr (reading == SettingReading::Flag) {
        return IsTrue(text);
    } else if constexpr (reading == SettingReading::Signed) {
        static_assert(std::is_same_v<T, std::int32_t>, "a signed reading is kept in a signed setting");
        return ToSigned(text);
    } else {
        return static_cast<T>(ToUnsigned(text));
    }
}

// A forced variable that the reader found could not be stored for lack of memory: the read
// fails instead of losing it.
void RequireStored(HRESULT result) {
    if (result == E_OUTOFMEMORY) throw std::bad_alloc();
}

// A number read by `convert`, told to the checks: what it was read as, or that it cannot be.
template <class Convert>
auto Checked(ReadChecks& checks, Text& text, bool isSigned, Convert convert) {
    decltype(convert()) value{};
    try {
        value = convert();
    } catch (const exception::UnableToConvert&) {
        checks.OutOfRange(text.Terminated());
        throw;
    }
    checks.NumberRead(text.Terminated(), isSigned, std::to_string(value));
    return value;
}

// A value element's text converted as its reading says, and checked while checks are made.
template <class T, SettingReading reading>
T Read(Text& text, std::int32_t code, ReadChecks* checks) {
    if (checks == nullptr) return Converted<T, reading>(text);
    checks->ValueEnding(code, text.Terminated(), reading == SettingReading::Flag);
    if constexpr (reading == SettingReading::Flag) {
        return Converted<T, reading>(text);
    } else {
        return Checked(*checks, text, std::is_signed_v<T>, [&] { return Converted<T, reading>(text); });
    }
}

}  // namespace

// --- Element steps -----------------------------------------------------------------------------

// Each step takes the checks of the read, or null when no findings are made.
struct ReadXmlSteps {
    static void Start(CEConfigData& d, const char* name, const char** attributes, ReadChecks* checks);
    static void CharacterData(CEConfigData& d, const char* piece, int length, ReadChecks* checks);
    static void End(CEConfigData& d, ReadChecks* checks);
    // Whether the element now on top of the stack gathers its character data.
    static bool Collecting(const CEConfigData& d) noexcept { return d.collectingText_; }

private:
    static std::int32_t CodeInCEConfig(const char* name, const char** attributes);
    static void StartVariable(CEConfigData& d, const char** attributes);
    static void EndValue(CEConfigData& d, std::int32_t code, ReadChecks* checks);
    static void EndFaultField(ConfFault& fault, std::int32_t code, Text& text, ReadChecks* checks);
    static void DecodeName(CEConfigData& d, const char* url);
    static void Push(CEConfigData& d, std::int32_t code);

    template <class T>
    static void Store(Setting<T>& setting, T value) {
        setting = {value, true};
    }
};

void ReadXmlSteps::Start(CEConfigData& d, const char* name, const char** attributes, ReadChecks* checks) {
    d.text_.Clear();
    const std::int32_t top = d.elementStack_.empty() ? DocumentLevel : d.elementStack_.back();
    std::int32_t code = Skipped;
    switch (top) {
    case DocumentLevel:
        if (Equal(name, "CEConfig")) code = CEConfigElement;
        break;
    case CEConfigElement: code = CodeInCEConfig(name, attributes); break;
    case FaultElement:
        if (Equal(name, "Property")) code = PropertyCode(attributes, FaultProperties);
        break;
    case FaultConfigurationsElement:
        if (Equal(name, "Fault")) code = FaultElement;
        break;
    case Skipped: break;
    default:
        if (checks != nullptr) checks->Started(top, Skipped, name, attributes);
        TQ_THROW(InvalidOperation2("Start Element: unknown value on stack"));
    }
    if (checks != nullptr) checks->Started(top, code, name, attributes);
    if (code == VariableElement) StartVariable(d, attributes);
    Push(d, code);
}

// Character data is gathered exactly while the element on top of the stack is a value element.
void ReadXmlSteps::Push(CEConfigData& d, std::int32_t code) {
    d.elementStack_.push_back(code);
    d.collectingText_ = IsValueCode(code);
}

std::int32_t ReadXmlSteps::CodeInCEConfig(const char* name, const char** attributes) {
    if (Equal(name, "Property")) return PropertyCode(attributes, DocumentProperties);
    if (Equal(name, "Variable")) return VariableElement;
    if (Equal(name, "FaultConfigurations")) return FaultConfigurationsElement;
    return Skipped;
}

// The attributes must be exactly URL and Enable, in this order. A variable that is not enabled
// is entered at once, so that it stays even if the rest of the read fails.
void ReadXmlSteps::StartVariable(CEConfigData& d, const char** attributes) {
    if (!ExactVariableAttributes(attributes))
        TQ_THROW(InvalidOperation2("Start Element: invalid attributes in Variable"));
    // The first variable of a read sizes the index for the whole text.
    if (d.textExpected_ != 0) {
        d.ExpectVariables(d.textExpected_);
        d.textExpected_ = 0;
    }
    DecodeName(d, attributes[1]);
    d.currentVariableEnabled_ = IsTrue(attributes[3]);
    if (!d.currentVariableEnabled_) {
        const ReadBuffer<wchar>& name = d.currentVariableName_;
        RequireStored(d.MergeForcedVariable(name.Data(), name.Size(), false, {nullptr, nullptr, 0}));
    }
}

// The URL, decoded once into the reader's buffer for names. The parser's text ends at its first
// zero byte, and only a zero byte decodes to a zero unit, so the name holds none.
void ReadXmlSteps::DecodeName(CEConfigData& d, const char* url) {
    const auto length = static_cast<std::uint32_t>(std::strlen(url));
    wchar* units = d.currentVariableName_.Overwrite(length);
    d.currentVariableName_.SetSize(Utf8ToWide(url, length, units));
}

void ReadXmlSteps::CharacterData(CEConfigData& d, const char* piece, int length, ReadChecks* checks) {
    if (d.collectingText_) {
        d.text_.Append(piece, static_cast<std::uint32_t>(length));
    } else if (checks != nullptr && !d.elementStack_.empty()) {
        checks->TextOutside(d.elementStack_.back(), piece, length);
    }
}

void ReadXmlSteps::End(CEConfigData& d, ReadChecks* checks) {
    if (d.elementStack_.empty()) return;
    const std::int32_t top = d.elementStack_.back();
    switch (top) {
    case FaultElement:
        if (checks != nullptr) checks->FaultEnded();
        d.AddFaultConfiguration(d.currentFault_);
        break;
    case VariableElement: {
        if (checks != nullptr) checks->VariableEnded(d.text_.Terminated(), d.text_.Size());
        const ReadBuffer<wchar>& name = d.currentVariableName_;
        const CEConfigData::ValueSource value{nullptr, d.text_.Terminated(), d.text_.Size()};
        RequireStored(d.MergeForcedVariable(name.Data(), name.Size(), d.currentVariableEnabled_, value));
        break;
    }
    case FaultConfigurationsElement: d.hasFaultConfigurations_ = true; break;
    default:
        if (IsValueCode(top)) EndValue(d, top, checks);
        break;
    }
    d.elementStack_.pop_back();
    d.collectingText_ = !d.elementStack_.empty() && IsValueCode(d.elementStack_.back());
    if (checks != nullptr) checks->Ended();
}

// Converts the collected text of a value element and stores it, each setting by the reading
// its row names.
void ReadXmlSteps::EndValue(CEConfigData& d, std::int32_t code, ReadChecks* checks) {
    Text& text = d.text_;
    switch (code) {
#define QV_SETTING_END(Name, Type, Code, Reading, ...) \
    case Name##Value: return Store(d.settings_.Name, Read<Type, SettingReading::Reading>(text, code, checks));
        QV_DOCUMENT_SETTINGS(QV_SETTING_END)
#undef QV_SETTING_END
    default: return EndFaultField(d.currentFault_, code, text, checks);
    }
}

// A field of the fault configuration being read.
void ReadXmlSteps::EndFaultField(ConfFault& fault, std::int32_t code, Text& text, ReadChecks* checks) {
    switch (code) {
    case CodeValue: fault.Code = Read<std::int32_t, SettingReading::Signed>(text, code, checks); break;
    case LevelValue: fault.Level = Read<std::int32_t, SettingReading::Signed>(text, code, checks); break;
    case FailureThresholdValue:
        fault.FailureThreshold = Read<std::uint32_t, SettingReading::Unsigned>(text, code, checks);
        break;
    case SampleTimeValue: fault.SampleTime = Read<std::uint32_t, SettingReading::Unsigned>(text, code, checks); break;
    case AfterLevelValue: fault.AfterLevel = Read<std::int32_t, SettingReading::Signed>(text, code, checks); break;
    default: break;
    }
}

// --- Expat handlers ----------------------------------------------------------------------------

namespace {

// What the handlers receive. `stopped` is set when a step failed: Expat may still deliver a
// callback or two after XML_StopParser, and they must change nothing. While checks are made,
// the parser goes on after a failed step, with every step left out, to tell whether the rest
// is well-formed. `receivingText` says whether the character data handler is set.
struct ReadContext {
    XML_Parser* parser;
    CEConfigData* document;
    ReadChecks* checks;  // null: no findings are made
    bool stopped;
    bool receivingText = true;  // ReadXml sets the handler before the parse
    ReadStop* stop = nullptr;   // null: where a failed read stopped is not asked for
};

// The reason, cut to fit, and the position given (that of the parser when it has seen the text).
void Record(ReadStop& stop, const char* reason, unsigned long line = 0, unsigned long column = 0,
            std::uint32_t byte = 0) noexcept {
    stop.line = line;
    stop.column = column;
    stop.byte = byte;
    const std::size_t length = std::min(std::strlen(reason), sizeof stop.reason - 1);
    std::memcpy(stop.reason, reason, length);
    stop.reason[length] = '\0';
}

// The first cause of a failed read, at the parser's position, when it is asked for.
void Record(ReadContext& context, const char* reason) noexcept {
    if (context.stop == nullptr || context.stop->reason[0] != '\0') return;
    const XML_Parser parser = *context.parser;
    const XML_Index byte = XML_GetCurrentByteIndex(parser);
    Record(*context.stop, reason, static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
           static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser)) + 1,
           byte < 0 ? 0 : static_cast<std::uint32_t>(byte));
}

void Stop(ReadContext& context) noexcept {
    context.stopped = true;
    if (context.checks == nullptr) XML_StopParser(*context.parser, XML_FALSE);
}

void XMLCALL OnCharacterData(void* userData, const XML_Char* piece, int length);

// Without checks the character data handler is set only while a value element is open, so that
// the text between elements (the line breaks and indentation of every line) costs no call at
// all; the step itself ignores text outside value elements as well. Checks see all text.
void FollowCollecting(ReadContext& context) noexcept {
    const bool collecting = context.checks != nullptr || ReadXmlSteps::Collecting(*context.document);
    if (collecting == context.receivingText) return;
    XML_SetCharacterDataHandler(*context.parser, collecting ? OnCharacterData : nullptr);
    context.receivingText = collecting;
}

template <class Step>
void Guarded(void* userData, Step&& step) noexcept {
    ReadContext& context = *static_cast<ReadContext*>(userData);
    if (context.stopped) return;
    try {
        step(*context.document, context.checks);
    } catch (const std::exception& e) {
        Record(context, e.what());
        Stop(context);
    } catch (...) {
        Record(context, "a step of the reader failed");
        Stop(context);
    }
}

// A configuration document has no document type declaration: neither the library nor a target
// writes one. Its declarations would let a short text cost work far beyond its length
// (entities expanded over and over, attribute defaults copied into every element) and would
// name entities that the reader cannot expand, so the read is refused where the declaration
// starts, before any of it is processed. Without one, a reference to an entity that XML does
// not predefine is an error of the parser.
void XMLCALL OnDoctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    ReadContext& context = *static_cast<ReadContext*>(userData);
    Record(context, "a document type declaration, which a configuration document never holds");
    context.stopped = true;
    if (context.checks != nullptr) {
        try {
            context.checks->Doctype();
        } catch (...) {}
    }
    XML_StopParser(*context.parser, XML_FALSE);
}

void XMLCALL OnStartElement(void* userData, const XML_Char* name, const XML_Char** attributes) {
    Guarded(userData, [&](CEConfigData& d, ReadChecks* checks) { ReadXmlSteps::Start(d, name, attributes, checks); });
    FollowCollecting(*static_cast<ReadContext*>(userData));
}

void XMLCALL OnEndElement(void* userData, const XML_Char*) {
    Guarded(userData, [](CEConfigData& d, ReadChecks* checks) { ReadXmlSteps::End(d, checks); });
    FollowCollecting(*static_cast<ReadContext*>(userData));
}

void XMLCALL OnCharacterData(void* userData, const XML_Char* piece, int length) {
    Guarded(userData,
            [&](CEConfigData& d, ReadChecks* checks) { ReadXmlSteps::CharacterData(d, piece, length, checks); });
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

// --- ReadXml -----------------------------------------------------------------------------------

namespace {

// The answer of a read that failed before the parse, with its reason when it is asked for.
HRESULT Failed(HRESULT result, ReadStop* stop, const char* reason) noexcept {
    if (stop != nullptr) Record(*stop, reason);
    return result;
}

}  // namespace

HRESULT CEConfigData::ReadXml(const void* data, std::uint32_t length, ReadFindings* findings, ReadStop* stop) {
    if (stop != nullptr) *stop = ReadStop();
    if (data == nullptr) return Failed(E_POINTER, stop, "no text was given");
    // The parser takes the whole text in one call, whose length is an int.
    if (length > static_cast<std::uint32_t>(INT_MAX)) return Failed(E_FAIL, stop, "the text is too long to parse");
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return Failed(E_FAIL, stop, "the parser could not be created");
    const std::unique_ptr<XML_ParserStruct, ParserFree> owner(parser);
    std::optional<ReadChecks> checks;
    if (findings != nullptr) checks.emplace(*findings, parser);
    ReadContext context{&parser, this, checks ? &*checks : nullptr, false};
    context.stop = stop;
    XML_SetUserData(parser, &context);
    XML_SetElementHandler(parser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser, OnCharacterData);
    XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
    try {
        // Entries left by an earlier read that failed mean nothing now.
        elementStack_.clear();
        elementStack_.push_back(DocumentLevel);
        collectingText_ = false;
        textExpected_ = length;
    } catch (...) {
        return Failed(E_FAIL, stop, "memory ran out");
    }
    const XML_Status status = XML_Parse(parser, static_cast<const char*>(data), static_cast<int>(length), XML_TRUE);
    if (status != XML_STATUS_OK && XML_GetErrorCode(parser) != XML_ERROR_ABORTED) {
        const XML_LChar* text = XML_ErrorString(XML_GetErrorCode(parser));
        const char* reason = text != nullptr ? text : "the text is not well-formed";
        if (findings != nullptr) {
            findings->NotWellFormed(static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)),
                                    static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser)) + 1, reason);
        }
        Record(context, reason);
    }
    return status == XML_STATUS_OK && !context.stopped ? S_OK : E_FAIL;
}

}  // namespace tq::pql
