#include "config/CEConfigData.h"

#include <cstring>
#include <new>
#include <utility>

#include "config/ValueEncoding.h"
#include "foundation/SafeInteger.h"

namespace tq::pql {

static_assert(alignof(ForcedVariable) <= VariableArena::Alignment, "records are stored at the arena's alignment");

bool operator==(const VariableName& a, const StringBase<wchar>& b) noexcept {
    return a.Size() == b.Size() && std::memcmp(a.CStr(), b.CStr(), a.Size() * sizeof(wchar)) == 0;
}

ByteBuffer ForcedValue::ToByteBuffer() const { return shared_ ? buffer_ : ByteBuffer(bytes_, size_); }

CEConfigData::CEConfigData()
    : currentVariableEnabled_(false), currentFault_{0, 0, 0, 0, 0}, hasFaultConfigurations_(false) {}

// A record's only member with a destructor that does anything is its value's buffer, which is
// null unless a caller's buffer was put into the value: without one the records need no visit.
CEConfigData::~CEConfigData() {
    if (!valuesShared_) return;
    for (ForcedVariable* variable : forcedVariables_) variable->~ForcedVariable();
}

namespace {

// A value that the text leaves out: that of a disabled variable.
bool ValueUnwritten(const ForcedVariable& variable) noexcept { return !variable.enabled && variable.value.Size() != 0; }

// The shortest Variable element that names a variable, `<Variable URL="a" Enable="True"/>`: a
// text of n bytes holds at most n / 34 of them.
constexpr std::uint32_t ShortestVariableElement = 34;

}  // namespace

HRESULT CEConfigData::GetFaultConfigurations(ConfFaultList* faults) const {
    if (faults == nullptr) return E_POINTER;
    if (!hasFaultConfigurations_) return S_FALSE;
    *faults = faultConfigurations_;
    return S_OK;
}

ForcedVariable* CEConfigData::FindForcedVariable(const wchar* name, std::uint32_t size) {
    const std::uint32_t position =
        forcedVariableIndex_.Find(name, size, forcedVariables_.Size(),
                                  [this](std::uint32_t i) -> const VariableName& { return forcedVariables_[i]->name; });
    return position == NameIndex::NotFound ? nullptr : forcedVariables_[position];
}

// A new record in the storage: the entry, its name's units with a zero unit, and the decoded
// bytes of a value text. std::bad_alloc when the storage cannot grow.
ForcedVariable* CEConfigData::NewForcedVariable(const wchar* name, std::uint32_t size, bool enabled,
                                                const ValueSource& value) {
    const std::uint32_t nameBytes = SafeMultiply(SafeAdd(size, 1), sizeof(wchar));
    const std::uint32_t valueBytes = value.text != nullptr ? DecodedValueSize(value.chars) : 0;
    const std::uint32_t bytes = SafeAdd(SafeAdd(sizeof(ForcedVariable), nameBytes), valueBytes);
    auto* storage = static_cast<unsigned char*>(variableStorage_.Reserve(bytes));
    auto* units = reinterpret_cast<wchar*>(storage + sizeof(ForcedVariable));
    std::memcpy(units, name, size * sizeof(wchar));
    units[size] = 0;
    auto* variable = new (storage) ForcedVariable{VariableName(units, size), enabled, ForcedValue()};
    if (value.buffer != nullptr) {
        variable->value.buffer_ = *value.buffer;
        variable->value.shared_ = true;
        valuesShared_ = true;
    } else if (valueBytes != 0) {
        variable->value.bytes_ = storage + sizeof(ForcedVariable) + nameBytes;
        DecodeValue(value.text, value.chars, variable->value.bytes_);
        variable->value.size_ = variable->value.capacity_ = valueBytes;
    }
    variableStorage_.Keep(bytes);
    return variable;
}

// Appends a new entry for the name that FindForcedVariable has just looked for. The list and the
// index are grown first, so that a failed growth (which propagates) and a failed entry
// (E_OUTOFMEMORY) both leave the document unchanged.
HRESULT CEConfigData::AddForcedVariable(const wchar* name, std::uint32_t size, bool enabled, const ValueSource& value) {
    forcedVariables_.ReserveOneMore();
    forcedVariableIndex_.Reserve();
    ForcedVariable* entry = nullptr;
    try {
        entry = NewForcedVariable(name, size, enabled, value);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    forcedVariables_.PushBack(entry);
    forcedVariableIndex_.Add(forcedVariables_.Size() - 1);
    unwrittenValues_ += ValueUnwritten(*entry);
    return S_OK;
}

// Puts a value into an existing entry. Decoded bytes go into the entry's storage when they fit
// it, else into new storage; a failure to get that throws and leaves the entry as it was.
void CEConfigData::StoreValue(ForcedValue& target, const ValueSource& value) {
    if (value.buffer != nullptr) {
        target.buffer_ = *value.buffer;
        target.shared_ = true;
        valuesShared_ = true;
        return;
    }
    if (value.text == nullptr) return;
    const std::uint32_t size = DecodedValueSize(value.chars);
    if (size > target.capacity_) {
        auto* bytes = static_cast<std::uint8_t*>(variableStorage_.Reserve(size));
        variableStorage_.Keep(size);
        target.bytes_ = bytes;
        target.capacity_ = size;
    }
    if (size != 0) DecodeValue(value.text, value.chars, target.bytes_);
    target.size_ = size;
    target.buffer_.Release();
    target.shared_ = false;
}

HRESULT CEConfigData::MergeForcedVariable(const wchar* name, std::uint32_t size, bool enabled,
                                          const ValueSource& value) {
    if (size == 0) return E_INVALIDARG;
    ForcedVariable* existing = FindForcedVariable(name, size);
    if (existing == nullptr) return AddForcedVariable(name, size, enabled, value);
    const bool wasUnwritten = ValueUnwritten(*existing);
    StoreValue(existing->value, value);
    existing->enabled = enabled;
    unwrittenValues_ = unwrittenValues_ - wasUnwritten + ValueUnwritten(*existing);
    return S_OK;
}

HRESULT CEConfigData::SetForcedVariable(const StringBase<wchar>& name, bool enabled) {
    return MergeForcedVariable(name.CStr(), name.Size(), enabled, ValueSource{nullptr, nullptr, 0});
}

HRESULT CEConfigData::SetForcedVariable(const StringBase<wchar>& name, bool enabled, const ByteBuffer& value) {
    return MergeForcedVariable(name.CStr(), name.Size(), enabled, ValueSource{&value, nullptr, 0});
}

// The text cannot hold more variables than its length allows, so the index taking that many
// never rehashes during the read.
void CEConfigData::ExpectVariables(std::uint32_t textLength) {
    forcedVariableIndex_.ExpectNames(textLength / ShortestVariableElement);
}

bool CEConfigData::TextHoldsEverything() const noexcept { return unwrittenValues_ == 0; }

// The index grows before the list, so that a failed growth of either leaves both as they were.
void CEConfigData::AddFaultConfiguration(const ConfFault& fault) {
    const std::uint32_t position = faultIndex_.Find(faultConfigurations_, fault.Code);
    if (position != CodeIndex::NotFound) {
        faultConfigurations_[position] = fault;
        hasFaultConfigurations_ = true;
        return;
    }
    faultIndex_.Reserve(faultConfigurations_);
    faultConfigurations_.PushBack(fault);
    faultIndex_.Add(faultConfigurations_, faultConfigurations_.Size() - 1);
    hasFaultConfigurations_ = true;
}

HRESULT CEConfigData::RemoveFaultConfiguration(std::int32_t code) {
    const std::uint32_t position = faultIndex_.Find(faultConfigurations_, code);
    if (position == CodeIndex::NotFound) return S_FALSE;
    faultConfigurations_.EraseAt(position);
    faultIndex_.Invalidate();
    return S_OK;
}

}  // namespace tq::pql
