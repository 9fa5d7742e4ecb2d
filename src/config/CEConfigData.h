// The in-memory form of one CEConfig document: optional scan-engine settings, the forced
// variables and the fault configurations, plus the state that the XML reader keeps while a
// read runs.
//
// Every optional setting is a value with its own presence flag; an absent setting is neither
// written nor returned by a getter. A document only grows: no operation removes a forced
// variable or clears a presence flag. Forced variables are kept one per name (compared without
// regard to case; the first spelling stays), fault configurations one per Code.
//
// Results are Windows status values: S_OK, S_FALSE, E_POINTER, E_INVALIDARG, E_OUTOFMEMORY,
// E_FAIL. Growing a list throws std::bad_alloc or OutOfRange, which reach the caller.
//
// Member map: the settings with their getters and setters follow from the table of
// DocumentSettings.h (defined here); forced variables and fault configurations
// (CEConfigData.cpp), WriteXml / GetXml / GetXmlChecksum (WriteXml.cpp), ReadXml and its
// element steps (ReadXml.cpp); the three-way merge of documents is DocumentMerge.h.
#pragma once

#include <cstdint>
#include <deque>

#include "config/CodeIndex.h"
#include "config/ConfFault.h"
#include "config/DocumentSettings.h"
#include "config/NameIndex.h"
#include "config/OutputBuffer.h"
#include "config/ReadBuffer.h"
#include "config/VariableArena.h"
#include "foundation/ByteBuffer.h"
#include "foundation/StringBase.h"
#include "foundation/TaskList.h"
#include "foundation/UniqueResource.h"
#include "foundation/Win32.h"

namespace tq::pql {

class ReadFindings;
struct ReadStop;

// A forced variable's name as its document keeps it: Size() units at CStr(), then a zero unit.
class VariableName {
public:
    const wchar* CStr() const noexcept { return units_; }
    std::uint32_t Size() const noexcept { return size_; }

private:
    friend class CEConfigData;
    VariableName(const wchar* units, std::uint32_t size) noexcept : units_(units), size_(size) {}

    const wchar* units_;
    std::uint32_t size_;
};

// The same units, exactly (not a collation).
bool operator==(const VariableName& a, const StringBase<wchar>& b) noexcept;
inline bool operator==(const StringBase<wchar>& a, const VariableName& b) noexcept { return b == a; }

// A forced variable's value: a copy of a caller's ByteBuffer (sharing its bytes until either
// side appends), or bytes that the reader decoded straight into the document's own storage.
class ForcedValue {
public:
    // Null when there are no bytes.
    const std::uint8_t* Data() const noexcept { return shared_ ? buffer_.Data() : (size_ != 0 ? bytes_ : nullptr); }
    std::uint32_t Size() const noexcept { return shared_ ? buffer_.Size() : size_; }
    // A buffer with these bytes: the caller's own buffer when the value came from one.
    ByteBuffer ToByteBuffer() const;

private:
    friend class CEConfigData;

    ByteBuffer buffer_;              // the caller's bytes, when shared_
    std::uint8_t* bytes_ = nullptr;  // the document's storage for decoded bytes, reused by later reads
    std::uint32_t size_ = 0;         // decoded bytes in use
    std::uint32_t capacity_ = 0;     // decoded bytes that fit at bytes_
    bool shared_ = false;
};

// One forced variable. Its record, its name's units and the bytes decoded for it live in the
// storage of its document, which grows with the list (VariableArena).
struct ForcedVariable {
    VariableName name;  // the variable's URL as the call that created the entry gave it
    bool enabled;       // whether the force is active
    ForcedValue value;  // the raw bytes to force; may be empty
};

using ConfFaultList = TaskList<ConfFault>;

class CEConfigData {
public:
    CEConfigData();
    // Destroys every forced variable (its value, then its name) before their storage goes.
    virtual ~CEConfigData();

    CEConfigData(const CEConfigData&) = delete;
    CEConfigData& operator=(const CEConfigData&) = delete;

    // One getter per setting of the table (DocumentSettings.h), and a setter for the rows that
    // name one. Setters store the value, set its presence flag and return S_OK. Getters give
    // E_POINTER for a null output, S_FALSE (output untouched) for an absent setting, else the
    // value and S_OK.
#define QV_SETTING_GETTER(Name, Type, Code, Reading, Place, Getter, Setter) \
    HRESULT Getter(Type* out) const { return GetSetting(settings_.Name, out); }
#define QV_SETTING_SETTER(Name, Type, Code, Reading, Place, Getter, Setter) QV_SETTING_SETTER_##Setter(Type, Name)
#define QV_SETTING_SETTER_Setter(name) HRESULT name QV_SETTING_SETTER_BODY
#define QV_SETTING_SETTER_BODY(Type, Name) \
    (Type value) {                         \
        settings_.Name = {value, true};    \
        return S_OK;                       \
    }
#define QV_SETTING_SETTER_NoSetter(Type, Name)
    QV_DOCUMENT_SETTINGS(QV_SETTING_SETTER)
    QV_DOCUMENT_SETTINGS(QV_SETTING_GETTER)
#undef QV_SETTING_GETTER
#undef QV_SETTING_SETTER
#undef QV_SETTING_SETTER_Setter
#undef QV_SETTING_SETTER_BODY
#undef QV_SETTING_SETTER_NoSetter
    // On S_OK the caller's list is replaced by a copy of the document's list; S_FALSE when no
    // list is present. A failed copy throws std::bad_alloc and leaves the caller's list as it was.
    HRESULT GetFaultConfigurations(ConfFaultList* faults) const;

    // The forced variables in list order (for readers of a document, such as tools).
    std::uint32_t ForcedVariableCount() const noexcept { return forcedVariables_.Size(); }
    const ForcedVariable& ForcedVariableAt(std::uint32_t index) const { return *forcedVariables_[index]; }

    // Forces the variable `name`: an existing entry (same name without regard to case) gets the
    // flag and keeps its value; otherwise a new entry with an empty value is appended.
    // E_INVALIDARG for an empty name, E_OUTOFMEMORY when the entry cannot be allocated; the
    // document is then unchanged.
    HRESULT SetForcedVariable(const StringBase<wchar>& name, bool enabled);
    // The same, and the entry holds a copy of `value` (sharing its bytes until either side
    // appends).
    HRESULT SetForcedVariable(const StringBase<wchar>& name, bool enabled, const ByteBuffer& value);

    // Overwrites the record with the same Code in place, or appends it; marks the list present.
    void AddFaultConfiguration(const ConfFault& fault);
    // Removes the first record with this Code, the others keeping their order: S_OK, or S_FALSE
    // when there is none. The list stays present.
    HRESULT RemoveFaultConfiguration(std::int32_t code);

    // Writes the CEConfig text into `output`; the writer's and buffer's exceptions propagate.
    void WriteXml(IOutputBuffer& output) const;
    // The text as a new task-memory block of exactly *length bytes (no terminator), which the
    // caller frees with the task allocator. E_POINTER for a null argument, E_OUTOFMEMORY when
    // memory runs out, E_FAIL for any other failure (outputs then null and 0).
    HRESULT GetXml(std::uint8_t** data, std::uint32_t* length) const;
    // The CRC-32 of the text (register from 0, not inverted). Results as for GetXml.
    HRESULT GetXmlChecksum(std::uint32_t* checksum) const;
    // GetXml and GetXmlChecksum from one writing of the document: the checksum is that of the
    // very bytes handed out. E_POINTER when any argument is null; on failure *data is null.
    HRESULT GetXml(std::uint8_t** data, std::uint32_t* length, std::uint32_t* checksum) const;

    // True when the text holds everything the document holds, so that reading the text back
    // gives this document again; only the value of a disabled forced variable is never written.
    bool TextHoldsEverything() const noexcept;

    // Merges the CEConfig text of `length` bytes (no terminator needed) into this document:
    // S_OK when the whole text was read, E_POINTER for null data, E_FAIL for anything else.
    // A failed read keeps what was applied before the failure. `findings`, when given, is told
    // what the reader ignores, reads as something else or refuses (ReadFindings.h); `stop`, when
    // given, receives where and why a failed read stopped (ReadStop.h: the first cause only),
    // and is cleared by a read that succeeds. Neither changes what is read or answered.
    HRESULT ReadXml(const void* data, std::uint32_t length, ReadFindings* findings = nullptr, ReadStop* stop = nullptr);

private:
    friend struct ReadXmlSteps;
    friend struct DocumentMerge;

    // What a merge puts into an entry's value: nothing (an existing entry keeps its value, a new
    // one is empty), a caller's buffer, or the text of a Variable element, decoded.
    struct ValueSource {
        const ByteBuffer* buffer;  // shared, when not null
        const char* text;          // decoded, when not null
        std::uint32_t chars;
    };

    // SetForcedVariable for a name of `size` units at `name` (zero units allowed).
    HRESULT MergeForcedVariable(const wchar* name, std::uint32_t size, bool enabled, const ValueSource& value);
    ForcedVariable* FindForcedVariable(const wchar* name, std::uint32_t size);
    HRESULT AddForcedVariable(const wchar* name, std::uint32_t size, bool enabled, const ValueSource& value);
    ForcedVariable* NewForcedVariable(const wchar* name, std::uint32_t size, bool enabled, const ValueSource& value);
    void StoreValue(ForcedValue& target, const ValueSource& value);
    // Sizes the index for the variables that a text of `textLength` bytes can hold. Throws
    // std::bad_alloc or OutOfRange and leaves the document as it was.
    void ExpectVariables(std::uint32_t textLength);
    std::uint32_t ExpectedXmlSize() const noexcept;

    template <class T>
    static HRESULT GetSetting(const Setting<T>& setting, T* out) {
        if (out == nullptr) return E_POINTER;
        if (!setting.present) return S_FALSE;
        *out = setting.value;
        return S_OK;
    }

    // Reader state, meaningful only while ReadXml runs.
    std::deque<std::int32_t> elementStack_;
    ReadBuffer<wchar> currentVariableName_;
    bool currentVariableEnabled_;
    ConfFault currentFault_;
    ReadBuffer<char> text_;           // UTF-8 character data of the value element being read
    bool collectingText_ = false;     // whether the element on top of the stack is a value element
    std::uint32_t textExpected_ = 0;  // bytes of the text being read, for the first new variable

    DocumentSettingValues settings_;
    TaskList<ForcedVariable*> forcedVariables_;  // in insertion order, stored in variableStorage_
    VariableArena variableStorage_;
    NameIndex forcedVariableIndex_;      // finds the entries by name as a scan with EqualsNoCase would
    std::uint32_t unwrittenValues_ = 0;  // disabled forced variables that hold a value
    bool valuesShared_ = false;          // whether a value ever held a caller's buffer
    ConfFaultList faultConfigurations_;
    CodeIndex faultIndex_;  // finds the records by Code
    bool hasFaultConfigurations_;
};

}  // namespace tq::pql
