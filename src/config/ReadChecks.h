// The findings of the reader (ReadFindings.h), made from the codes that the reader gives the
// elements as it reads: what it ignores, reads as something else or refuses, each at the
// position of its element or text. Made only while a caller's sink is given.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/ReadElementCodes.h"
#include "config/ReadFindings.h"

// The reader's Expat parser, which tells the positions.
struct XML_ParserStruct;

namespace tq::pql::read {

class ReadChecks {
public:
    ReadChecks(ReadFindings& sink, XML_ParserStruct* parser) : sink_(sink), parser_(parser) {}

    // An element starts inside one of code `top`; the reader gave it `code` (Skipped: not read).
    void Started(std::int32_t top, std::int32_t code, const char* name, const char** attributes);
    // Character data while no value element is open, inside an element of code `top`.
    void TextOutside(std::int32_t top, const char* piece, int length);
    // The value element on top ends with `text`: a setting or field given again, a flag's text.
    void ValueEnding(std::int32_t code, const char* text, bool flag);
    // Its number as the reader read it, or that the reader cannot.
    void NumberRead(const char* text, bool isSigned, const std::string& read);
    void OutOfRange(const char* text);
    void FaultEnded();
    void VariableEnded(const char* text, std::uint32_t size);
    // Every element's end, after the checks of its kind.
    void Ended() { stack_.pop_back(); }
    // A document type declaration, where it starts: refused, and the reader stops there.
    void Doctype();

private:
    struct Position {
        unsigned long line;
        unsigned long column;
    };
    struct Frame {
        Position at;
        std::string name;  // a value's setting or field, a Variable's URL
        bool textReported = false;
    };
    // The Fault being read: the fields given, the text of its Code.
    struct FaultSeen {
        bool fields[FaultFieldCount] = {};
        std::string code;
    };

    Position Here() const;
    // A finding; `text` makes its text, which a full sink does not take unless it refuses.
    template <class Text>
    void Report(Position at, bool refuses, Text text) {
        if (!refuses && sink_.Full()) return sink_.Counted();
        sink_.Found(ReadFinding{at.line, at.column, text(), refuses});
    }
    void NotRead(std::int32_t top, const std::string& name, const char** attributes, Position at);
    void VariableStarted(const char** attributes, Position at);

    ReadFindings& sink_;
    XML_ParserStruct* parser_;
    std::vector<Frame> stack_;
    FaultSeen fault_;
    std::map<std::string, unsigned long> settingsSeen_;  // setting name: line of its first value
    std::map<std::string, unsigned long> faultCodes_;    // Code text: line of its first Fault
};

}  // namespace tq::pql::read
