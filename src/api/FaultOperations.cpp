// Sections: clearing faults; reading the target's configuration back; editing the list of
// fault configurations; reading the list.
#include "api/FaultOperations.h"

#include <cstddef>
#include <cstring>
#include <exception>
#include <utility>

#include "api/ConfigurationReadBack.h"
#include "api/ExportChecks.h"
#include "api/LocalRoute.h"
#include "config/CEConfigData.h"
#include "config/ConfFault.h"
#include "config/DocumentMerge.h"
#include "foundation/ComPtr.h"
#include "foundation/TaskMemory.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"
#include "transport/ConfigurationEdit.h"
#include "transport/Connections.h"

// The host's record and the document's are one layout.
static_assert(sizeof(::ConfFault) == sizeof(tq::pql::ConfFault), "ConfFault layouts differ");
static_assert(offsetof(::ConfFault, Code) == offsetof(tq::pql::ConfFault, Code), "ConfFault layouts differ");
static_assert(offsetof(::ConfFault, Level) == offsetof(tq::pql::ConfFault, Level), "ConfFault layouts differ");
static_assert(offsetof(::ConfFault, FailureThreshold) == offsetof(tq::pql::ConfFault, FailureThreshold),
              "ConfFault layouts differ");
static_assert(offsetof(::ConfFault, SampleTime) == offsetof(tq::pql::ConfFault, SampleTime),
              "ConfFault layouts differ");
static_assert(offsetof(::ConfFault, AfterLevel) == offsetof(tq::pql::ConfFault, AfterLevel),
              "ConfFault layouts differ");
static_assert(offsetof(::_ConfFaultArray, faults) == sizeof(std::uint32_t), "records follow the count directly");

namespace tq::quorvel::operations {

namespace {

constexpr std::int32_t ClearAllFaultsCommand = 6;
constexpr std::int32_t ClearFaultCommand = 12;

// ---- clearing faults -------------------------------------------------------------------------

// The plain send of a passthrough assembly, with the document when one is given.
Status SendClearCommand(transport::Framework& framework, const pql::wchar* target, std::int32_t command,
                        const pql::CEConfigData* document) {
    const Status refused = Checks(framework, target).Loaded().Given(target).Result();
    if (refused != StatusOk) {
        return refused;
    }
    return transport::SendNewPassthroughAssembly(framework, target, document, command, transport::Send::Plain);
}

// ---- editing the list of fault configurations ------------------------------------------------

// The change made to the document: Add or Remove.
struct FaultEdit {
    const pql::ConfFault* added;  // the record to add, or null to remove `removed`
    std::int32_t removed;
};

// Adds or removes the record; false when there was nothing to remove.
bool ChangeFaults(pql::CEConfigData& document, const FaultEdit& edit) {
    if (edit.added != nullptr) {
        document.AddFaultConfiguration(*edit.added);
        return true;
    }
    return document.RemoveFaultConfiguration(edit.removed) != S_FALSE;
}

// The outcome of the read of an edit: go on (`done` clear), or end with `status`.
struct ReadOutcome {
    bool done;
    Status status;
};

// What a read answered, for the edit: a failure ends it; a removal on a target without a
// configuration ends it with 0 (nothing to remove); otherwise the edit goes on.
ReadOutcome ForEdit(const transport::ConfigurationRead& read, const FaultEdit& edit) {
    if (read.status == StatusNotOnTarget && edit.added == nullptr) {
        return {true, StatusOk};
    }
    const bool failed = read.status != StatusOk && read.status != StatusNotOnTarget;
    return {failed, failed ? read.status : StatusOk};
}

// A refnum-0 edit, deployed on the revision its read saw: when another deploy came first, the
// target's newest configuration is read again and the one edit made again on it.
class EditBasis final : public transport::DeployBasis {
public:
    EditBasis(transport::Framework& framework, const FaultEdit& edit, transport::Revision seen)
        : framework_(framework), edit_(edit), seen_(std::move(seen)) {}

    bool Accepts(const transport::Revision& found, IylAssembly* deployed, IylAssembly& assembly) override {
        return found == seen_ || transport::HoldsSameData(deployed, assembly);
    }

    Status Rebuild(AssemblyHostEndPoint& endPoint, const pql::wchar* target, IylAssembly& assembly,
                   transport::Revision& revision, bool& done) override {
        pql::CEConfigData document;
        transport::ConfigurationRead read = transport::ReadConfigurationThrough(framework_, endPoint, target, document);
        const ReadOutcome outcome = ForEdit(read, edit_);
        done = outcome.done;
        if (done) {
            return outcome.status;
        }
        if (!ChangeFaults(document, edit_)) {
            done = true;  // removed meanwhile: nothing left to deliver
            return StatusOk;
        }
        revision = std::move(read.revision);
        return transport::AttachDocument(document, &assembly);
    }

private:
    transport::Framework& framework_;
    const FaultEdit& edit_;
    transport::Revision seen_;
};

// What a transaction's first reading edit read: `read` without the settings that `pending`
// (the transaction's document before the read) held.
pql::UniqueObject<ReadBase> NewBase(const pql::CEConfigData& read, const pql::CEConfigData& pending,
                                    transport::Revision revision) {
    pql::UniqueObject<ReadBase> base(new ReadBase);
    pql::CopyConfiguration(read, pending, base->document);
    base->revision = std::move(revision);
    return base;
}

// Reads the target's configuration for the edit: into the edit's document when the transaction
// holds none (or at refnum 0); under the pending document's own settings when the transaction's
// changes so far read nothing (its first change was the scan period), so that a removal has
// something to remove and the apply can tell what changed on the target meanwhile. Inside a
// transaction what was read becomes the transaction's base. `done` set: the operation ends with
// the status answered.
Status ReadForEdit(transport::Framework& framework, transport::EndPointOwner& endPoint, const pql::wchar* target,
                   transport::ConfigurationEdit& change, const FaultEdit& edit, std::uint32_t refnum,
                   transport::Revision& seen, bool& done) {
    pql::CEConfigData read;
    const bool intoEdit = !change.Found();
    transport::ConfigurationRead back =
        transport::ReadConfigurationThrough(framework, *endPoint, target, intoEdit ? change.Change() : read);
    if (!back.begun) {
        endPoint.ReleaseWithoutClose();
        done = true;
        return back.status;
    }
    const ReadOutcome outcome = ForEdit(back, edit);
    if (outcome.done && outcome.status == StatusOk) {
        endPoint.ReleaseWithoutClose();  // nothing to remove
    }
    done = outcome.done;
    if (done || refnum == 0) {
        seen = std::move(back.revision);
        return outcome.status;
    }
    try {
        const pql::CEConfigData empty;
        if (intoEdit) {
            change.KeepBase(NewBase(change.Document(), empty, std::move(back.revision)));
        } else {
            change.KeepBase(NewBase(read, change.Document(), std::move(back.revision)));
            pql::CopyConfiguration(read, change.Document(), change.Change());
        }
    } catch (const std::exception&) {
        done = true;
        return transport::Step(StatusAssemblyFailure, [](transport::trace::Line& line) {
            line.Text("memory ran out while keeping what the transaction read");
        });
    }
    return StatusOk;
}

// The edit reads the target's configuration (unless the transaction holds what it read)
// through an end point of its own, changes it, and deploys it through that end point or leaves
// it in the transaction. Without a refnum the edit holds the target's turn from the read to the
// deploy, and the deploy carries the revision the read saw (made again on a newer one when
// another process deployed first).
Status EditFaultConfigurations(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                               const pql::wchar* target, const FaultEdit& edit) {
    transport::ConfigurationEdit change(framework, store, refnum, target, transport::EditArea::Configuration);
    Status status = change.Begin();
    if (status != StatusOk) {
        return status;
    }
    transport::EndPointOwner endPoint;
    status = endPoint.CreateAndOpen(framework, target);
    if (status != StatusOk) {
        return status;
    }
    transport::Revision seen;
    // A transaction whose changes so far read nothing takes in what this read finds: it is
    // recorded whether or not the edit itself changes anything.
    const bool underPending = change.Found() && !change.HasBase();
    if (!change.Found() || underPending) {
        bool done = false;
        status = ReadForEdit(framework, endPoint, target, change, edit, refnum, seen, done);
        if (done) {
            return status;
        }
    }
    if (!ChangeFaults(change.Change(), edit) && !underPending) {
        change.NothingChanged();
        return StatusOk;  // no such code: nothing is delivered
    }
    EditBasis basis(framework, edit, std::move(seen));
    return change.Commit([&](IylAssembly* assembly) {
        return transport::DeployThenDeliverThroughEndPoint(assembly, endPoint.Get(), target, basis);
    });
}

// ---- reading the list ------------------------------------------------------------------------

// The target's fault configurations (over the transaction's pending configuration when there
// is one); a target without a configuration has none of its own.
// `opening`: the export's checks, run before anything else.
Status ReadFaultConfigurations(const Checks& opening, transport::Framework& framework, transport::PendingStore& store,
                               std::uint32_t refnum, const pql::wchar* target, pql::ConfFaultList& faults) {
    if (opening.Result() != StatusOk) {
        return opening.Result();
    }
    pql::CEConfigData document;
    const Status status = ReadConfigurationOverPending(framework, store, refnum, target, document);
    if (status != StatusOk && status != StatusNotOnTarget) {
        return status;
    }
    if (status == StatusNotOnTarget) {
        transport::Recovered(status, [&](transport::trace::Line& line) {
            line.Quoted(target).Text(" holds no configuration: it has no fault configurations");
        });
    }
    document.GetFaultConfigurations(&faults);
    return StatusOk;
}

}  // namespace

Status ClearAllFaults(transport::Framework& framework, const pql::wchar* target) {
    const local::Outcome outcome = local::ClearAllFaults(target);
    if (outcome.done) {
        return outcome.status;
    }
    return SendClearCommand(framework, target, ClearAllFaultsCommand, nullptr);
}

Status ClearFault(transport::Framework& framework, const pql::wchar* target, std::int32_t code) {
    const local::Outcome outcome = local::ClearFault(target, code);
    if (outcome.done) {
        return outcome.status;
    }
    pql::CEConfigData document;
    document.SetFaultToClear(code);
    return SendClearCommand(framework, target, ClearFaultCommand, &document);
}

Status AddOneConfigurableFault(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                               const pql::wchar* target, const void* record) {
    const Status refused = Checks(framework, target).Given(target, record).Loaded().Result();
    if (refused != StatusOk) {
        return refused;
    }
    pql::ConfFault fault;
    std::memcpy(&fault, record, sizeof(fault));
    return EditFaultConfigurations(framework, store, refnum, target, FaultEdit{&fault, 0});
}

Status ClearOneConfigurableFault(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                                 const pql::wchar* target, std::int32_t code) {
    const Status refused = Checks(framework, target).Given(target).Loaded().Result();
    if (refused != StatusOk) {
        return refused;
    }
    return EditFaultConfigurations(framework, store, refnum, target, FaultEdit{nullptr, code});
}

Status GetConfiguredFaultCount(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                               const pql::wchar* target, std::uint32_t* count) {
    pql::ConfFaultList faults;
    const Status status = ReadFaultConfigurations(Checks(framework, target).Given(target, count).Loaded(), framework,
                                                  store, refnum, target, faults);
    if (status != StatusOk) {
        return status;
    }
    *count = faults.Size();
    return StatusOk;
}

Status GetAllConfiguredFaults(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                              const pql::wchar* target, _ConfFaultArray** handle) {
    pql::ConfFaultList faults;
    const Status status = ReadFaultConfigurations(Checks(framework, target).Given(target).Loaded(), framework, store,
                                                  refnum, target, faults);
    if (status != StatusOk) {
        return status;
    }
    if (handle == nullptr || *handle == nullptr) {
        if (faults.IsEmpty()) {
            return StatusOk;
        }
        return transport::Step(StatusInvalidArgument, [&](transport::trace::Line& line) {
            line.Text(handle == nullptr ? "the handle is null, but " : "the handle names no block, but ");
            line.Quoted(target).Text(" holds fault configurations to return: ").Decimal(faults.Size());
        });
    }
    std::uint32_t copied = 0;
    while (copied < (*handle)->count && copied < faults.Size()) {
        auto* records = reinterpret_cast<unsigned char*>(*handle) + offsetof(::_ConfFaultArray, faults);
        std::memcpy(records + copied * sizeof(::ConfFault), &faults[copied], sizeof(::ConfFault));
        ++copied;
    }
    (*handle)->count = copied;
    return StatusOk;
}

}  // namespace tq::quorvel::operations
