// What the reader ignores in a CEConfig text or reads as something else, and what it refuses:
// told, as it reads, to a sink that the caller of CEConfigData::ReadXml passes. Without a sink
// the reader makes no findings.
#pragma once

#include <string>

namespace tq::pql {

// Line and column (from 1) of the element or text that a finding is about.
struct ReadFinding {
    unsigned long line;
    unsigned long column;
    std::string text;
    bool refuses;  // the reader refuses the document for it
};

class ReadFindings {
public:
    // True once a finding's text is no longer wanted: a finding that does not refuse is then
    // only counted (Counted), so that a document of a million findings costs no more texts.
    virtual bool Full() const = 0;
    virtual void Counted() = 0;
    // A finding, in document order. After the first that refuses the reader reads nothing more
    // into the document and makes no more findings, but still parses the rest of the text to
    // tell whether it is well-formed.
    virtual void Found(ReadFinding finding) = 0;
    // The reader stopped parsing at the last finding (a document type declaration): whether
    // the rest is well-formed is not known.
    virtual void RestNotParsed() = 0;
    // The text is not well-formed XML from here on: the parser's reason.
    virtual void NotWellFormed(unsigned long line, unsigned long column, const char* reason) = 0;

protected:
    ~ReadFindings() = default;
};

}  // namespace tq::pql
