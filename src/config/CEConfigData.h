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
// Member map: setters and getters (CEConfigData.cpp), WriteXml / GetXml / GetXmlChecksum
// (WriteXml.cpp), ReadXml and its element steps (ReadXml.cpp).
#pragma once

#include <cstdint>
#include <deque>

#include "config/CodeIndex.h"
#include "config/ConfFault.h"
#include "config/NameIndex.h"
#include "config/OutputBuffer.h"
#include "foundation/ByteBuffer.h"
#include "foundation/StringBase.h"
#include "foundation/TaskList.h"
#include "foundation/UniqueResource.h"
#include "foundation/Win32.h"

namespace tq::pql {

// One forced variable, allocated singly and owned by its document.
struct ForcedVariable {
    StringBase<wchar> name;  // the variable's URL as the call that created the entry gave it
    bool enabled;            // whether the force is active
    ByteBuffer value;        // the raw bytes to force; may be empty
};

using ConfFaultList = TaskList<ConfFault>;

class CEConfigData {
public:
    CEConfigData();
    virtual ~CEConfigData();

    CEConfigData(const CEConfigData&) = delete;
    CEConfigData& operator=(const CEConfigData&) = delete;

    // Setters: store the value, set its presence flag, return S_OK.
    HRESULT SetEngineMode(std::uint32_t mode);
    HRESULT SetCPUBasePeriod(std::uint32_t period);
    HRESULT SetForcingEnabled(bool enabled);
    HRESULT SetFaultToClear(std::int32_t code);

    // Getters: E_POINTER for a null output, S_FALSE (output untouched) for an absent setting,
    // else the value and S_OK.
    HRESULT GetCPUBasePeriod(std::uint32_t* period) const;
    HRESULT GetIOScanPowerupMode(std::uint32_t* mode) const;
    HRESULT GetIOScanPriority(std::int32_t* priority) const;
    HRESULT GetNetVarPublishingPeriod(std::uint32_t* period) const;
    HRESULT GetEngineMode(std::uint32_t* mode) const;
    HRESULT GetForcingEnabled(bool* enabled) const;
    HRESULT GetFaultToClear(std::int32_t* code) const;
    HRESULT GetNetWatchdogEnabled(bool* enabled) const;
    // On S_OK the caller's list is replaced by a copy of the document's list; S_FALSE when no
    // list is present. A failed copy throws std::bad_alloc and leaves the caller's list as it was.
    HRESULT GetFaultConfigurations(ConfFaultList* faults) const;

    // The forced variables in list order (for readers of a document, such as tools).
    std::uint32_t ForcedVariableCount() const noexcept { return forcedVariables_.Size(); }
    const ForcedVariable& ForcedVariableAt(std::uint32_t index) const { return *forcedVariables_[index].Get(); }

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
    // A failed read keeps what was applied before the failure.
    HRESULT ReadXml(const void* data, std::uint32_t length);

private:
    friend struct ReadXmlSteps;

    ForcedVariable* FindForcedVariable(const StringBase<wchar>& name);
    HRESULT AddForcedVariable(const StringBase<wchar>& name, bool enabled, const ByteBuffer* value);
    std::uint32_t ExpectedXmlSize() const noexcept;

    // Reader state, meaningful only while ReadXml runs.
    std::deque<std::int32_t> elementStack_;
    StringBase<wchar> currentVariableName_;
    bool currentVariableEnabled_;
    ConfFault currentFault_;
    StringBase<char> text_;  // UTF-8 character data of the value element being read

    std::uint32_t ioScanMode_;
    bool hasIOScanMode_;
    std::uint32_t ioScanPowerupMode_;
    bool hasIOScanPowerupMode_;
    std::uint32_t cpuBasePeriod_;
    bool hasCPUBasePeriod_;
    TaskList<UniqueObject<ForcedVariable>> forcedVariables_;
    NameIndex forcedVariableIndex_;      // finds the entries by name as a scan with EqualsNoCase would
    std::uint32_t unwrittenValues_ = 0;  // disabled forced variables that hold a value
    bool forcingEnabled_;
    bool hasForcingEnabled_;
    std::uint32_t netVarPublishingPeriod_;
    bool hasNetVarPublishingPeriod_;
    std::int32_t ioScanPriority_;
    bool hasIOScanPriority_;
    std::int32_t faultToClear_;
    bool hasFaultToClear_;
    bool netWatchdogEnabled_;
    bool hasNetWatchdogEnabled_;
    ConfFaultList faultConfigurations_;
    CodeIndex faultIndex_;  // finds the records by Code
    bool hasFaultConfigurations_;
};

}  // namespace tq::pql
