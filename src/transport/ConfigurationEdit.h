// One edit of a target's configuration or forcing document, at once (refnum 0) or inside a
// transaction, from finding its document to delivering or recording it.
//
// Begin finds the transaction's pending assembly and its kept document (or reads the
// document from the assembly's data), or starts a new assembly with an empty document. The
// operation changes the document through Change. Commit writes the document once, attaches
// it to the assembly, and then either delivers it (refnum 0, through the delivery the caller
// names) or records the assembly in the transaction when it is new and keeps the document
// beside it. An edit that ends without a commit puts a kept document back as long as nothing
// changed it; one it changed is dropped, and the next edit reads the assembly's data.
//
// A configuration edit without a refnum holds the target's turn (TargetTurn.h) from Begin to
// its end, so that no other deployment of this process lands between reading the target's
// configuration and deploying the changed one.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "config/CEConfigData.h"
#include "foundation/ComPtr.h"
#include "foundation/Noncopyable.h"
#include "transport/Assemblies.h"
#include "transport/DeploymentFramework.h"
#include "transport/Framework.h"
#include "transport/PendingAssembly.h"
#include "transport/Status.h"
#include "transport/TargetTurn.h"

namespace tq::quorvel::transport {

// The document an edit changes: the configuration assembly (configuration list, deployed) or
// the forcing assembly (command list, sent with the forcing command).
enum class EditArea {
    Configuration,
    Forcing,
};

class ConfigurationEdit : pql::Noncopyable {
public:
    ConfigurationEdit(Framework& framework, PendingStore& store, std::uint32_t refnum, const pql::wchar* target,
                      EditArea area) noexcept;
    ~ConfigurationEdit();

    // PrepareEdit's statuses (Assemblies.h).
    Status Begin();

    // Whether the transaction already held the assembly (its document is then the pending one).
    bool Found() const noexcept { return found_; }
    const pql::CEConfigData& Document() const noexcept { return document_->document; }
    // The document, to be changed.
    pql::CEConfigData& Change() noexcept;
    // The change turned out to change nothing: the document goes back as it was.
    void NothingChanged() noexcept { changed_ = false; }

    // Whether the transaction's configuration assembly holds what an edit read from the target
    // (PendingAssembly.h); false for a new assembly and at refnum 0.
    bool HasBase() const noexcept;
    // What this edit read from the target, given to the transaction's entry with the document
    // when the edit is recorded (dropped when it is not).
    void KeepBase(pql::UniqueObject<ReadBase> base) noexcept { base_ = std::move(base); }

    // Attaches the document, then at refnum 0 answers `deliver(assembly)`; inside a transaction
    // records a new assembly (AddConfigurationAssembly or AddCommandAssembly) and keeps the
    // document. The first failing status is returned.
    template <class Deliver>
    Status Commit(Deliver&& deliver) {
        const Status attached = Attach();
        if (attached != StatusOk) {
            return attached;
        }
        if (refnum_ == 0) {
            committed_ = true;
            return deliver(assembly_.Get());
        }
        return Record();
    }

private:
    Status Attach();
    Status Record();
    PendingKind Kind() const noexcept;

    Framework& framework_;
    PendingStore& store_;
    std::uint32_t refnum_;
    const pql::wchar* target_;
    EditArea area_;
    std::optional<TargetTurn> turn_;
    EditDocument document_;
    pql::UniqueObject<ReadBase> base_;
    pql::ComPtr<IylAssembly> assembly_;
    std::uint32_t variablesAtBegin_ = 0;
    bool found_ = false;
    bool changed_ = false;
    bool committed_ = false;
};

}  // namespace tq::quorvel::transport
