// A small forward-only XML writer: UTF-8 text straight into an output buffer, one element per
// line, child elements indented by one tab per level, attribute and element values escaped.
//
// State: 0 when no start tag is open (at the beginning and after every end tag), 1 while the
// start tag of the innermost element is open (attributes may follow), 2 once that tag was
// closed with '>' because a value or a child followed. Calls out of order raise
// InvalidOperation2 before anything is written. Names are written as given, unchecked.
#pragma once

#include <cstdint>
#include <deque>

#include "config/OutputBuffer.h"
#include "foundation/StringBase.h"

namespace tq::pql {

class XMLWriter {
public:
    // Writes the XML declaration line. `output` is not owned and must outlive the writer.
    explicit XMLWriter(IOutputBuffer& output);
    // Writes nothing: elements still open stay unclosed in the output.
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
    void WriteAttribute(const char* name, bool value);

    // Only while a start tag is open, once per element. Integers are written in `base` (2 to 36,
    // else UnableToConvert); a signed negative number in base 10 gets a leading minus sign. A
    // text holding a character that XML does not allow throws InvalidArgument.
    void WriteValue(std::int32_t value, std::uint32_t base);
    void WriteValue(std::uint32_t value, std::uint32_t base);
    void WriteValue(const char* value);
    void WriteValue(bool value);

    // Closes the innermost open element: in its start tag (" />") when it has neither value nor
    // children, else with an end tag.
    void WriteEndElement();

private:
    enum State : std::int32_t { NoTagOpen = 0, StartTagOpen = 1, StartTagClosed = 2 };

    void Write(const char* text, std::uint32_t length);
    void Write(const char* text);
    void WriteTabs(std::uint32_t count);
    // The entity that replaces a unit, or null when the unit stands for itself.
    using EntityFunction = const char* (*)(std::uint32_t unit);
    void WriteEscaped(const char* text, EntityFunction entityFor);
    void WriteEscaped(const StringBase<wchar>& text, EntityFunction entityFor);
    void WriteUtf8(const wchar* first, const wchar* last);
    void RequireOpenStartTag(const char* misuse) const;
    void CloseStartTag();

    std::int32_t state_;
    IOutputBuffer* output_;
    std::deque<StringBase<char>> openElements_;
};

}  // namespace tq::pql
