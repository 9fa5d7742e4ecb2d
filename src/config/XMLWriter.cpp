#include "config/XMLWriter.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "config/Utf8.h"
#include "foundation/Exceptions.h"
#include "foundation/IntegerConversion.h"

namespace tq::pql {

namespace {

using exception::InvalidArgument;
using exception::InvalidOperation2;

constexpr char Declaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";
constexpr char Tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";

constexpr char AttributeMisuse[] =
    "XMLWriter::WriteAttribute(): Trying to write an attribute to an element after other values or elements";
constexpr char ValueMisuse[] =
    "XMLWriter::WriteValue(): Cannot write a value if any other tags have been opened or another value written for "
    "this element";
constexpr char EndMisuse[] = "XMLWriter::WriteEndElement(): all elements are already closed.";

// The entity that replaces a unit in escaped text, or null when the unit stands for itself.
const char* EntityFor(std::uint32_t unit) {
    switch (unit) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
    }
}

// In attribute values a parser turns a raw tab, line feed or carriage return into a space, so
// they travel as character references, which come back as the characters themselves.
const char* AttributeEntityFor(std::uint32_t unit) {
    switch (unit) {
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    default: return EntityFor(unit);
    }
}

// Characters that XML 1.0 does not allow in a document, even as references: the controls but
// tab, line feed and carriage return, and the two non-characters U+FFFE and U+FFFF. (A zero
// unit ends the text.)
bool IsForbiddenInXml(std::uint32_t unit) {
    return (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r') || unit == 0xFFFE || unit == 0xFFFF;
}

// Throws InvalidArgument for a text up to its first zero unit that holds a character a
// document cannot carry.
template <class T>
void RequireWritable(const T* first, const T* last) {
    for (; first != last && *first != 0; ++first) {
        if (IsForbiddenInXml(static_cast<std::make_unsigned_t<T>>(*first))) TQ_THROW(InvalidArgument());
    }
}

const char* BoolText(bool value) { return value ? "True" : "False"; }

// Units converted per call of WideToUtf8: at most three bytes each fit the chunk buffer.
constexpr std::uint32_t ChunkUnits = 64;

}  // namespace

XMLWriter::XMLWriter(IOutputBuffer& output) : state_(NoTagOpen), output_(&output) {
    Write(Declaration, sizeof Declaration - 1);
}

XMLWriter::~XMLWriter() = default;

void XMLWriter::WriteStartElement(const char* name) {
    if (name == nullptr) TQ_THROW(InvalidArgument());
    openElements_.emplace_back(name);
    if (state_ == StartTagOpen) CloseStartTag();
    if (state_ == StartTagClosed) Write("\n", 1);
    WriteTabs(static_cast<std::uint32_t>(openElements_.size() - 1));
    Write("<", 1);
    Write(name);
    state_ = StartTagOpen;
}

void XMLWriter::WriteAttribute(const char* name, const char* value) {
    RequireOpenStartTag(AttributeMisuse);
    if (name == nullptr) TQ_THROW(InvalidArgument());
    if (value != nullptr) RequireWritable(value, value + std::strlen(value));
    Write(" ", 1);
    Write(name);
    Write("=\"", 2);
    WriteEscaped(value, AttributeEntityFor);
    Write("\"", 1);
}

void XMLWriter::WriteAttribute(const char* name, const StringBase<wchar>& value) {
    RequireOpenStartTag(AttributeMisuse);
    if (name == nullptr) TQ_THROW(InvalidArgument());
    // Checked before anything is written, so that a refused text leaves the output unchanged.
    const wchar* first = value.CStr();
    const wchar* last = first + value.Size();
    Utf8Size(first, std::find(first, last, wchar(0)));
    RequireWritable(first, last);
    Write(" ", 1);
    Write(name);
    Write("=\"", 2);
    WriteEscaped(value, AttributeEntityFor);
    Write("\"", 1);
}

void XMLWriter::WriteAttribute(const char* name, bool value) { WriteAttribute(name, BoolText(value)); }

void XMLWriter::WriteValue(std::int32_t value, std::uint32_t base) {
    RequireOpenStartTag(ValueMisuse);
    const StringBase<wchar> digits = osdep::IntegerToString(value, base);
    CloseStartTag();
    WriteEscaped(digits, EntityFor);
}

void XMLWriter::WriteValue(std::uint32_t value, std::uint32_t base) {
    RequireOpenStartTag(ValueMisuse);
    const StringBase<wchar> digits = osdep::IntegerToString(value, base);
    CloseStartTag();
    WriteEscaped(digits, EntityFor);
}

void XMLWriter::WriteValue(const char* value) {
    RequireOpenStartTag(ValueMisuse);
    if (value != nullptr) RequireWritable(value, value + std::strlen(value));
    CloseStartTag();
    WriteEscaped(value, EntityFor);
}

void XMLWriter::WriteValue(bool value) { WriteValue(BoolText(value)); }

void XMLWriter::WriteEndElement() {
    if (openElements_.empty()) TQ_THROW(InvalidOperation2(EndMisuse));
    const StringBase<char>& name = openElements_.back();
    if (state_ == StartTagOpen) {
        Write(" />", 3);
    } else {
        if (state_ == NoTagOpen) WriteTabs(static_cast<std::uint32_t>(openElements_.size() - 1));
        Write("</", 2);
        Write(name.CStr(), name.Size());
        Write(">", 1);
    }
    Write("\n", 1);
    openElements_.pop_back();
    state_ = NoTagOpen;
}

void XMLWriter::Write(const char* text, std::uint32_t length) { output_->Write(text, length); }

void XMLWriter::Write(const char* text) { Write(text, static_cast<std::uint32_t>(std::strlen(text))); }

void XMLWriter::WriteTabs(std::uint32_t count) {
    constexpr std::uint32_t chunk = sizeof Tabs - 1;
    for (; count > chunk; count -= chunk) Write(Tabs, chunk);
    if (count > 0) Write(Tabs, count);
}

// Writes the bytes up to the first zero byte, each special character as its entity; runs of
// plain bytes go out in one piece.
void XMLWriter::WriteEscaped(const char* text, EntityFunction entityFor) {
    if (text == nullptr) return;
    const char* run = text;
    const char* p = text;
    for (; *p != '\0'; ++p) {
        const char* entity = entityFor(static_cast<unsigned char>(*p));
        if (entity == nullptr) continue;
        Write(run, static_cast<std::uint32_t>(p - run));
        Write(entity);
        run = p + 1;
    }
    Write(run, static_cast<std::uint32_t>(p - run));
}

// Writes the units up to the first zero unit as UTF-8, each special character as its entity.
void XMLWriter::WriteEscaped(const StringBase<wchar>& text, EntityFunction entityFor) {
    const wchar* run = text.CStr();
    const wchar* last = run + text.Size();
    const wchar* p = run;
    for (; p != last && *p != 0; ++p) {
        const char* entity = entityFor(*p);
        if (entity == nullptr) continue;
        WriteUtf8(run, p);
        Write(entity);
        run = p + 1;
    }
    WriteUtf8(run, p);
}

// Converts a run of plain units in chunks through a small stack buffer, never splitting a
// surrogate pair between two chunks.
void XMLWriter::WriteUtf8(const wchar* first, const wchar* last) {
    char bytes[ChunkUnits * 3];
    while (first != last) {
        const wchar* chunkEnd = static_cast<std::uint32_t>(last - first) > ChunkUnits ? first + ChunkUnits : last;
        if (chunkEnd != last && chunkEnd[-1] >= 0xD800 && chunkEnd[-1] < 0xDC00) --chunkEnd;
        const std::uint32_t length = WideToUtf8(first, chunkEnd, bytes, bytes + sizeof bytes);
        Write(bytes, length);
    }
}

void XMLWriter::RequireOpenStartTag(const char* misuse) const {
    if (state_ != StartTagOpen) TQ_THROW(InvalidOperation2(misuse));
}

void XMLWriter::CloseStartTag() {
    Write(">", 1);
    state_ = StartTagClosed;
}

}  // namespace tq::pql
