// A small forward-only XML writer: UTF-8 text straight into an output buffer, one element per
// line, child elements indented by one tab per level, attribute and element values escaped.
//
// State: 0 when no start tag is open (at the beginning and after every end tag), 1 while the
// start tag of the innermost element is open (attributes may follow), 2 once that tag was
// closed with '>' because a value or a child followed. Calls out of order raise
// InvalidOperation2 before anything is written. Names are written as given, unchecked.
//
// The text of a call is assembled in a staging area and reaches the output buffer in large
// pieces: with Delivery::EachCall at the end of every call (in one piece unless it is longer
// than the staging area), with Delivery::WhenFull only when the staging area is full and on
// Flush(). Escaping and UTF-8 conversion are done in one pass over a text.
#pragma once

#include <cstdint>

#include "config/OutputBuffer.h"
#include "foundation/StringBase.h"
#include "foundation/TaskList.h"

namespace tq::pql {

class XMLWriter {
public:
    enum class Delivery {
        EachCall,  // every call hands its text to the output buffer before it returns
        WhenFull,  // the text reaches the output buffer when the staging area is full and on Flush()
    };

    // Writes the XML declaration line. `output` is not owned and must outlive the writer.
    explicit XMLWriter(IOutputBuffer& output, Delivery delivery = Delivery::EachCall);
    // Writes nothing: elements still open stay unclosed in the output, and with WhenFull the
    // text not yet flushed is dropped.
    ~XMLWriter();

    XMLWriter(const XMLWriter&) = delete;
    XMLWriter& operator=(const XMLWriter&) = delete;

    // Opens a child of the innermost open element (or a top-level element). A null name throws
    // InvalidArgument.
    void WriteStartElement(const char* name);

    // Only while a start tag is open. A null name throws InvalidArgument; a null narrow value
    // is the empty text. Texts end at their first zero unit. A wide value holding a surrogate
    // unit without its partner throws InvalidSequence; a value holding a character that XML
    // does not allow (controls but tab, line feed and carriage return; U+FFFE, U+FFFF) throws
    // InvalidArgument. Tab, line feed and carriage return are written as character references.
    void WriteAttribute(const char* name, const char* value);
    void WriteAttribute(const char* name, const StringBase<wchar>& value);
    // The `length` units at `value`, as the wide form above.
    void WriteAttribute(const char* name, const wchar* value, std::uint32_t length);
    void WriteAttribute(const char* name, bool value);

    // Only while a start tag is open, once per element. Integers are written in `base` (2 to 36,
    // else UnableToConvert); a signed negative number in base 10 gets a leading minus sign. A
    // text holding a character that XML does not allow throws InvalidArgument.
    void WriteValue(std::int32_t value, std::uint32_t base);
    void WriteValue(std::uint32_t value, std::uint32_t base);
    void WriteValue(const char* value);
    // The `length` bytes at `value`, or those before a zero byte among them.
    void WriteValue(const char* value, std::uint32_t length);
    void WriteValue(bool value);

    // Closes the innermost open element: in its start tag (" />") when it has neither value nor
    // children, else with an end tag.
    void WriteEndElement();

    // Hands the staged text to the output buffer.
    void Flush();

private:
    enum State : std::int32_t { NoTagOpen = 0, StartTagOpen = 1, StartTagClosed = 2 };
    static constexpr std::uint32_t StageSize = 16384;
    // The longest text that one unit can become: an entity such as "&quot;".
    static constexpr std::uint32_t MaxUnitBytes = 6;

    void RequireOpenStartTag(const char* misuse) const;
    void CloseStartTag();
    void PushName(const char* name, std::uint32_t length);
    void PopName() noexcept;
    std::uint32_t Depth() const noexcept { return nameStarts_.Size(); }

    // Staging.
    void Put(const char* text, std::uint32_t length);
    void Put(char c);
    void PutTabs(std::uint32_t count);
    void PutEscaped(const char* text, std::uint32_t length, const char* const* entities);
    void PutEscaped(const wchar* first, const wchar* last, const char* const* entities);
    void PutDigits(std::uint32_t magnitude, bool minus, std::uint32_t base);
    void EnsureRoom(std::uint32_t length);
    std::uint32_t BlockUnits(std::uint32_t units);
    void Spill();
    void EndCall();

    std::int32_t state_;
    IOutputBuffer* output_;
    Delivery delivery_;
    StringBase<char> names_;              // names of the open elements, outermost first, back to back
    TaskList<std::uint32_t> nameStarts_;  // where each open name starts in names_
    std::uint32_t staged_;
    char stage_[StageSize];
};

}  // namespace tq::pql
