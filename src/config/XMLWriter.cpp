// Sections: texts and tables; checks made before anything is written; the operations; the
// names of the open elements; staging and escaping.
#include "config/XMLWriter.h"

#include <cstring>

#include "foundation/Exceptions.h"
#include "foundation/IntegerConversion.h"

namespace tq::pql {

namespace {

using exception::InvalidArgument;
using exception::InvalidOperation2;
using exception::InvalidSequence;

// --- Texts and tables --------------------------------------------------------------------------

constexpr char Declaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";
constexpr char Tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";

constexpr char AttributeMisuse[] =
    "XMLWriter::WriteAttribute(): Trying to write an attribute to an element after other values or elements";
constexpr char ValueMisuse[] =
    "XMLWriter::WriteValue(): Cannot write a value if any other tags have been opened or another value written for "
    "this element";
constexpr char EndMisuse[] = "XMLWriter::WriteEndElement(): all elements are already closed.";

// The entity that replaces each ASCII unit in escaped text, or null when the unit stands for
// itself. In attribute values a parser turns a raw tab, line feed or carriage return into a
// space, so there they travel as character references, which come back as the characters.
struct EntityTable {
    const char* entities[128];
};

constexpr EntityTable MakeEntityTable(bool attribute) {
    EntityTable table{};
    table.entities['"'] = "&quot;";
    table.entities['&'] = "&amp;";
    table.entities['\''] = "&apos;";
    table.entities['<'] = "&lt;";
    table.entities['>'] = "&gt;";
    if (attribute) {
        table.entities['\t'] = "&#9;";
        table.entities['\n'] = "&#10;";
        table.entities['\r'] = "&#13;";
    }
    return table;
}

constexpr EntityTable ValueEntities = MakeEntityTable(false);
constexpr EntityTable AttributeEntities = MakeEntityTable(true);

const char* BoolText(bool value) { return value ? "True" : "False"; }

constexpr wchar HighFirst = 0xD800, LowFirst = 0xDC00, SurrogateEnd = 0xE000;

inline bool IsHighSurrogate(std::uint32_t u) { return u >= HighFirst && u < LowFirst; }
inline bool IsLowSurrogate(std::uint32_t u) { return u >= LowFirst && u < SurrogateEnd; }

// --- Checks made before anything is written ----------------------------------------------------

// Characters that XML 1.0 does not allow in a document, even as references: the controls but
// tab, line feed and carriage return, and the two non-characters U+FFFE and U+FFFF. (A zero
// unit ends the text.)
inline bool IsForbiddenInXml(std::uint32_t unit) {
    return (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r') || unit == 0xFFFE || unit == 0xFFFF;
}

// The length of a narrow text up to its first zero byte (at most `limit` bytes); throws
// InvalidArgument when it holds a character a document cannot carry.
std::uint32_t CheckedLength(const char* text, std::uint32_t limit) {
    if (text == nullptr) return 0;
    std::uint32_t i = 0;
    bool forbidden = false;
    for (; i < limit; ++i) {
        const auto unit = static_cast<unsigned char>(text[i]);
        if (unit == 0) break;
        forbidden |= IsForbiddenInXml(unit);
    }
    if (forbidden) TQ_THROW(InvalidArgument());
    return i;
}

// The end of a wide text: its first zero unit or `last`. Throws InvalidSequence when it holds a
// surrogate unit without its partner (that cannot be written as UTF-8), else InvalidArgument
// when it holds a character a document cannot carry.
const wchar* CheckedEnd(const wchar* first, const wchar* last) {
    bool lone = false;
    bool forbidden = false;
    const wchar* p = first;
    for (; p != last && *p != 0; ++p) {
        const std::uint32_t unit = *p;
        if (unit < 0xD800) {
            forbidden |= unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r';
        } else if (IsHighSurrogate(unit) && last - p >= 2 && IsLowSurrogate(p[1])) {
            ++p;
        } else {
            lone |= unit < SurrogateEnd;
            forbidden |= unit >= 0xFFFE;
        }
    }
    if (lone) TQ_THROW(InvalidSequence());
    if (forbidden) TQ_THROW(InvalidArgument());
    return p;
}

}  // namespace

// --- The operations ----------------------------------------------------------------------------

XMLWriter::XMLWriter(IOutputBuffer& output, Delivery delivery)
    : state_(NoTagOpen), output_(&output), delivery_(delivery), staged_(0) {
    Put(Declaration, sizeof Declaration - 1);
    EndCall();
}

XMLWriter::~XMLWriter() = default;

void XMLWriter::WriteStartElement(const char* name) {
    if (name == nullptr) TQ_THROW(InvalidArgument());
    const auto length = static_cast<std::uint32_t>(std::strlen(name));
    PushName(name, length);
    if (state_ == StartTagOpen) CloseStartTag();
    if (state_ == StartTagClosed) Put('\n');
    PutTabs(Depth() - 1);
    Put('<');
    Put(name, length);
    state_ = StartTagOpen;
    EndCall();
}

void XMLWriter::WriteAttribute(const char* name, const char* value) {
    RequireOpenStartTag(AttributeMisuse);
    if (name == nullptr) TQ_THROW(InvalidArgument());
    const std::uint32_t length = CheckedLength(value, 0xFFFFFFFFu);
    Put(' ');
    Put(name, static_cast<std::uint32_t>(std::strlen(name)));
    Put("=\"", 2);
    PutEscaped(value, length, AttributeEntities.entities);
    Put('"');
    EndCall();
}

void XMLWriter::WriteAttribute(const char* name, const StringBase<wchar>& value) {
    WriteAttribute(name, value.CStr(), value.Size());
}

void XMLWriter::WriteAttribute(const char* name, const wchar* value, std::uint32_t length) {
    RequireOpenStartTag(AttributeMisuse);
    if (name == nullptr) TQ_THROW(InvalidArgument());
    const wchar* first = value;
    const wchar* end = CheckedEnd(first, first + length);
    Put(' ');
    Put(name, static_cast<std::uint32_t>(std::strlen(name)));
    Put("=\"", 2);
    PutEscaped(first, end, AttributeEntities.entities);
    Put('"');
    EndCall();
}

void XMLWriter::WriteAttribute(const char* name, bool value) { WriteAttribute(name, BoolText(value)); }

void XMLWriter::WriteValue(std::int32_t value, std::uint32_t base) {
    RequireOpenStartTag(ValueMisuse);
    const auto pattern = static_cast<std::uint32_t>(value);
    const bool minus = value < 0 && base == 10;
    PutDigits(minus ? 0u - pattern : pattern, minus, base);
}

void XMLWriter::WriteValue(std::uint32_t value, std::uint32_t base) {
    RequireOpenStartTag(ValueMisuse);
    PutDigits(value, false, base);
}

void XMLWriter::WriteValue(const char* value) { WriteValue(value, 0xFFFFFFFFu); }

void XMLWriter::WriteValue(const char* value, std::uint32_t length) {
    RequireOpenStartTag(ValueMisuse);
    const std::uint32_t checked = CheckedLength(value, length);
    CloseStartTag();
    PutEscaped(value, checked, ValueEntities.entities);
    EndCall();
}

void XMLWriter::WriteValue(bool value) { WriteValue(BoolText(value)); }

void XMLWriter::WriteEndElement() {
    if (Depth() == 0) TQ_THROW(InvalidOperation2(EndMisuse));
    if (state_ == StartTagOpen) {
        Put(" />", 3);
    } else {
        if (state_ == NoTagOpen) PutTabs(Depth() - 1);
        const std::uint32_t start = nameStarts_[Depth() - 1];
        Put("</", 2);
        Put(names_.CStr() + start, names_.Size() - start);
        Put('>');
    }
    Put('\n');
    PopName();
    state_ = NoTagOpen;
    EndCall();
}

void XMLWriter::Flush() { Spill(); }

void XMLWriter::RequireOpenStartTag(const char* misuse) const {
    if (state_ != StartTagOpen) TQ_THROW(InvalidOperation2(misuse));
}

void XMLWriter::CloseStartTag() {
    Put('>');
    state_ = StartTagClosed;
}

// Integers: base 10 is written here; other bases come from the integer-to-text conversion,
// which also refuses a base outside 2..36 before anything is written.
void XMLWriter::PutDigits(std::uint32_t magnitude, bool minus, std::uint32_t base) {
    char digits[40];
    std::uint32_t first = sizeof digits;
    if (base == 10) {
        do {
            digits[--first] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
    } else {
        const StringBase<wchar> text = osdep::IntegerToString(magnitude, base);
        for (std::uint32_t i = text.Size(); i > 0; --i) digits[--first] = static_cast<char>(text[i - 1]);
    }
    if (minus) digits[--first] = '-';
    CloseStartTag();
    Put(digits + first, sizeof digits - first);
    EndCall();
}

// --- The names of the open elements ------------------------------------------------------------

// The names lie back to back in one string, so that opening an element allocates only when
// that string or the list of starts grows. Nothing changes when an allocation fails.
void XMLWriter::PushName(const char* name, std::uint32_t length) {
    nameStarts_.ReserveOneMore();
    const std::uint32_t start = names_.Size();
    names_.Append(name, length);
    nameStarts_.PushBack(start);
}

void XMLWriter::PopName() noexcept {
    names_.Erase(nameStarts_[Depth() - 1]);
    nameStarts_.EraseAt(Depth() - 1);
}

// --- Staging and escaping ----------------------------------------------------------------------

void XMLWriter::Spill() {
    if (staged_ == 0) return;
    const std::uint32_t length = staged_;
    staged_ = 0;
    output_->Write(stage_, length);
}

void XMLWriter::EndCall() {
    if (delivery_ == Delivery::EachCall) Spill();
}

void XMLWriter::EnsureRoom(std::uint32_t length) {
    if (StageSize - staged_ < length) Spill();
}

// How many of `units` units the staging area takes for certain (at least one, after a spill
// if need be), each one written as at most MaxUnitBytes bytes.
std::uint32_t XMLWriter::BlockUnits(std::uint32_t units) {
    if (units <= (StageSize - staged_) / MaxUnitBytes) return units;  // a constant divisor: no division
    EnsureRoom(MaxUnitBytes);
    const std::uint32_t room = (StageSize - staged_) / MaxUnitBytes;
    return units < room ? units : room;
}

void XMLWriter::Put(char c) {
    EnsureRoom(1);
    stage_[staged_++] = c;
}

void XMLWriter::Put(const char* text, std::uint32_t length) {
    if (StageSize - staged_ < length) {
        Spill();
        if (length > StageSize) {
            output_->Write(text, length);
            return;
        }
    }
    // Most pieces are a few bytes long, for which a call of memcpy costs more than the copy.
    char* out = stage_ + staged_;
    if (length <= 16) {
        for (std::uint32_t i = 0; i < length; ++i) out[i] = text[i];
    } else {
        std::memcpy(out, text, length);
    }
    staged_ += length;
}

void XMLWriter::PutTabs(std::uint32_t count) {
    constexpr std::uint32_t chunk = sizeof Tabs - 1;
    for (; count > chunk; count -= chunk) Put(Tabs, chunk);
    Put(Tabs, count);
}

namespace {

inline char* PutEntity(char* out, const char* entity) {
    while (*entity != 0) *out++ = *entity++;
    return out;
}

}  // namespace

// The `length` bytes of a narrow text (checked, without zero byte): runs of plain bytes are
// copied, each special character becomes its entity.
void XMLWriter::PutEscaped(const char* text, std::uint32_t length, const char* const* entities) {
    std::uint32_t i = 0;
    while (i < length) {
        const std::uint32_t blockEnd = i + BlockUnits(length - i);
        char* out = stage_ + staged_;
        for (; i < blockEnd; ++i) {
            const auto unit = static_cast<unsigned char>(text[i]);
            const char* entity = unit < 128 ? entities[unit] : nullptr;
            if (entity == nullptr)
                *out++ = static_cast<char>(unit);
            else
                out = PutEntity(out, entity);
        }
        staged_ = static_cast<std::uint32_t>(out - stage_);
    }
}

// The units first..last of a checked wide text (no zero unit, no lone surrogate) as UTF-8,
// each special character as its entity: one 16-bit unit becomes one to three bytes, a
// surrogate pair one four-byte sequence.
void XMLWriter::PutEscaped(const wchar* first, const wchar* last, const char* const* entities) {
    const wchar* p = first;
    while (p < last) {
        const wchar* blockEnd = p + BlockUnits(static_cast<std::uint32_t>(last - p));
        auto* out = reinterpret_cast<unsigned char*>(stage_ + staged_);
        for (; p < blockEnd; ++p) {
            const std::uint32_t u = *p;
            if (u < 0x80u) {
                const char* entity = entities[u];
                if (entity == nullptr)
                    *out++ = static_cast<unsigned char>(u);
                else
                    out = reinterpret_cast<unsigned char*>(PutEntity(reinterpret_cast<char*>(out), entity));
            } else if (u < 0x800u) {
                out[0] = static_cast<unsigned char>(0xC0u | (u >> 6));
                out[1] = static_cast<unsigned char>(0x80u | (u & 0x3Fu));
                out += 2;
            } else if (IsHighSurrogate(u)) {
                // Checked: a low surrogate follows (it may lie beyond the block; four bytes
                // still fit the room of this one unit).
                const std::uint32_t cp = 0x10000u + ((u - HighFirst) << 10) + (p[1] - LowFirst);
                out[0] = static_cast<unsigned char>(0xF0u | (cp >> 18));
                out[1] = static_cast<unsigned char>(0x80u | ((cp >> 12) & 0x3Fu));
                out[2] = static_cast<unsigned char>(0x80u | ((cp >> 6) & 0x3Fu));
                out[3] = static_cast<unsigned char>(0x80u | (cp & 0x3Fu));
                out += 4;
                ++p;
            } else {
                out[0] = static_cast<unsigned char>(0xE0u | (u >> 12));
                out[1] = static_cast<unsigned char>(0x80u | ((u >> 6) & 0x3Fu));
                out[2] = static_cast<unsigned char>(0x80u | (u & 0x3Fu));
                out += 3;
            }
        }
        staged_ = static_cast<std::uint32_t>(reinterpret_cast<char*>(out) - stage_);
    }
}

}  // namespace tq::pql
