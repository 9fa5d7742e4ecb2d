#include "transport/ConfigurationEdit.h"

#include <exception>
#include <utility>

#include "transport/AssemblyKinds.h"

namespace tq::quorvel::transport {

ConfigurationEdit::ConfigurationEdit(Framework& framework, PendingStore& store, std::uint32_t refnum,
                                     const pql::wchar* target, EditArea area) noexcept
    : framework_(framework), store_(store), refnum_(refnum), target_(target), area_(area) {}

ConfigurationEdit::~ConfigurationEdit() {
    if (found_ && !changed_ && !committed_ && document_) {
        KeepDocument(store_, refnum_, Kind(), assembly_.Get(), std::move(document_));
    }
}

PendingKind ConfigurationEdit::Kind() const noexcept {
    return area_ == EditArea::Forcing ? PendingKind::Command : PendingKind::Configuration;
}

Status ConfigurationEdit::Begin() {
    if (refnum_ == 0 && area_ == EditArea::Configuration) {
        turn_.emplace(target_);
    }
    const pql::StringBase<pql::wchar> name =
        area_ == EditArea::Forcing ? ForcingAssemblyName() : ConfigurationAssemblyName();
    const Status prepared = PrepareEdit(framework_, store_, refnum_, name, Kind(), document_, assembly_, found_);
    if (prepared == StatusOk) {
        variablesAtBegin_ = document_->document.ForcedVariableCount();
    }
    return prepared;
}

pql::CEConfigData& ConfigurationEdit::Change() noexcept {
    // Set on access, not on a real difference, so a caller that leaves the document as it was must
    // call NothingChanged or the destructor drops it.
    changed_ = true;
    return document_->document;
}

// The whole document at once; inside a transaction the kept text goes on, with a forced
// variable that the edit appended as a line of its own.
Status ConfigurationEdit::Attach() {
    if (refnum_ == 0) {
        return AttachDocument(document_->document, assembly_.Get());
    }
    // Starting from 3 variables, 4 now means that one was appended; 3 or 5 goes through AttachEdit
    // instead.
    if (document_->document.ForcedVariableCount() == variablesAtBegin_ + 1) {
        return AttachAppendedVariable(*document_.Get(), assembly_.Get());
    }
    return AttachEdit(*document_.Get(), assembly_.Get());
}

bool ConfigurationEdit::HasBase() const noexcept {
    if (!found_ || refnum_ == 0 || area_ != EditArea::Configuration) {
        return false;
    }
    try {
        PendingList& list = store_.Pending(refnum_, PendingKind::Configuration);
        return !list.IsEmpty() && list[0].assembly.Get() == assembly_.Get() && list[0].base;
    } catch (const std::exception&) {
        return false;
    }
}

Status ConfigurationEdit::Record() {
    if (!found_) {
        const Status added = area_ == EditArea::Forcing
                                 ? AddCommandAssembly(store_, refnum_, assembly_.Get(), ForceVariablesCommand)
                                 : AddConfigurationAssembly(store_, refnum_, assembly_.Get());
        if (added != StatusOk) {
            return added;
        }
    }
    committed_ = true;
    if (base_) {
        transport::KeepBase(store_, refnum_, assembly_.Get(), std::move(base_));
    }
    KeepDocument(store_, refnum_, Kind(), assembly_.Get(), std::move(document_));
    return StatusOk;
}

}  // namespace tq::quorvel::transport
