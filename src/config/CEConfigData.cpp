#include "config/CEConfigData.h"

#include <new>
#include <utility>

namespace tq::pql {

CEConfigData::CEConfigData()
    : currentVariableEnabled_(false), currentFault_{0, 0, 0, 0, 0}, hasFaultConfigurations_(false) {}

CEConfigData::~CEConfigData() = default;

namespace {

// A value that the text leaves out: that of a disabled variable.
bool ValueUnwritten(const ForcedVariable& variable) noexcept { return !variable.enabled && variable.value.Size() != 0; }

}  // namespace

HRESULT CEConfigData::GetFaultConfigurations(ConfFaultList* faults) const {
    if (faults == nullptr) return E_POINTER;
    if (!hasFaultConfigurations_) return S_FALSE;
    *faults = faultConfigurations_;
    return S_OK;
}

ForcedVariable* CEConfigData::FindForcedVariable(const StringBase<wchar>& name) {
    const std::uint32_t position = forcedVariableIndex_.Find(
        name, forcedVariables_.Size(),
        [this](std::uint32_t i) -> const StringBase<wchar>& { return forcedVariables_[i]->name; });
    return position == NameIndex::NotFound ? nullptr : forcedVariables_[position].Get();
}

// Appends a new entry for the name that FindForcedVariable has just looked for. The list and the
// index are grown first, so that a failed growth (which propagates) and a failed entry
// (E_OUTOFMEMORY) both leave the document unchanged.
HRESULT CEConfigData::AddForcedVariable(const StringBase<wchar>& name, bool enabled, const ByteBuffer* value) {
    forcedVariables_.ReserveOneMore();
    forcedVariableIndex_.Reserve();
    UniqueObject<ForcedVariable> entry;
    try {
        entry.Reset(new ForcedVariable{name, enabled, value != nullptr ? *value : ByteBuffer()});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    forcedVariables_.PushBack(std::move(entry));
    forcedVariableIndex_.Add(forcedVariables_.Size() - 1);
    unwrittenValues_ += ValueUnwritten(*forcedVariables_[forcedVariables_.Size() - 1].Get());
    return S_OK;
}

HRESULT CEConfigData::SetForcedVariable(const StringBase<wchar>& name, bool enabled) {
    if (name.IsEmpty()) return E_INVALIDARG;
    if (ForcedVariable* existing = FindForcedVariable(name)) {
        unwrittenValues_ -= ValueUnwritten(*existing);
        existing->enabled = enabled;
        unwrittenValues_ += ValueUnwritten(*existing);
        return S_OK;
    }
    return AddForcedVariable(name, enabled, nullptr);
}

HRESULT CEConfigData::SetForcedVariable(const StringBase<wchar>& name, bool enabled, const ByteBuffer& value) {
    if (name.IsEmpty()) return E_INVALIDARG;
    if (ForcedVariable* existing = FindForcedVariable(name)) {
        unwrittenValues_ -= ValueUnwritten(*existing);
        existing->enabled = enabled;
        existing->value = value;
        unwrittenValues_ += ValueUnwritten(*existing);
        return S_OK;
    }
    return AddForcedVariable(name, enabled, &value);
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
