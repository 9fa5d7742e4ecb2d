// Sections: clearing faults; reading the target's configuration back; editing the list of
// fault configurations; reading the list.
#include "api/FaultOperations.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "api/ConfigurationReadBack.h"
#include "api/ExportChecks.h"
#include "api/LocalRoute.h"
#include "config/CEConfigData.h"
#include "config/ConfFault.h"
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
    const Status refused = Checks(framework).Loaded().Given(target).Result();
    if (refused != StatusOk) {
        return refused;
    }
    return transport::SendNewPassthroughAssembly(framework, target, document, command, transport::Send::Plain);
}

// ---- reading the target's configuration back -------------------------------------------------

struct ReadBack {
    Status status;       // 0, StatusNotOnTarget (document unchanged), or the failure
    bool closeEndPoint;  // false when the read could not begin: the end point is then not closed
};

// Fetches the target's configuration assembly through the open end point into an assembly of
// its own and reads it into the document. A positive fetch status is ignored.
ReadBack ReadTargetConfiguration(transport::Framework& framework, AssemblyHostEndPoint& endPoint,
                                 pql::CEConfigData& document) {
    const pql::StringBase<pql::wchar> name = transport::ConfigurationAssemblyName();
    pql::ComPtr<IylAssembly> fetched;
    const Status created = transport::CreatePassthroughAssembly(framework, name, fetched);
    if (created != StatusOk) {
        return {created, false};
    }
    Status status = transport::FetchAssembly(name, &endPoint, fetched);
    if (status == StatusOk) {
        status = transport::ReadAssemblyDocument(fetched.Get(), document);
    }
    if (status == StatusNotOnTarget || status >= 0) {
        return {status == StatusNotOnTarget ? StatusNotOnTarget : StatusOk, true};
    }
    return {status, true};
}

// ---- editing the list of fault configurations ------------------------------------------------

// The change made to the document: Add or Remove.
struct FaultEdit {
    const pql::ConfFault* added;  // the record to add, or null to remove `removed`
    std::int32_t removed;
};

// Reads the target's configuration into the edit's document when the transaction holds none:
// 0 to go on; `done` set when the operation ends here with the status answered.
Status ReadForEdit(transport::Framework& framework, transport::EndPointOwner& endPoint,
                   transport::ConfigurationEdit& change, const FaultEdit& edit, bool& done) {
    done = true;
    const ReadBack read = ReadTargetConfiguration(framework, *endPoint, change.Change());
    if (!read.closeEndPoint) {
        endPoint.ReleaseWithoutClose();
        return read.status;
    }
    if (read.status == StatusNotOnTarget && edit.added == nullptr) {
        endPoint.ReleaseWithoutClose();  // nothing to remove
        return StatusOk;
    }
    done = read.status != StatusOk && read.status != StatusNotOnTarget;
    return done ? read.status : StatusOk;
}

// Adds or removes the record; false when there was nothing to remove.
bool ChangeFaults(transport::ConfigurationEdit& change, const FaultEdit& edit) {
    if (edit.added != nullptr) {
        change.Change().AddFaultConfiguration(*edit.added);
        return true;
    }
    if (change.Change().RemoveFaultConfiguration(edit.removed) == S_FALSE) {
        change.NothingChanged();
        return false;
    }
    return true;
}

// The edit reads the target's configuration (unless the transaction holds it) through an end
// point of its own, changes it, and deploys it through that end point or leaves it in the
// transaction. Without a refnum the edit holds the target's turn from the read to the deploy.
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
    if (!change.Found()) {
        bool done = false;
        status = ReadForEdit(framework, endPoint, change, edit, done);
        if (done) {
            return status;
        }
    }
    if (!ChangeFaults(change, edit)) {
        return StatusOk;  // no such code: nothing is delivered
    }
    return change.Commit(
        [&](IylAssembly* assembly) { return transport::DeployThenDeliverThroughEndPoint(assembly, endPoint.Get()); });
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
    const Status refused = Checks(framework).Given(target, record).Loaded().Result();
    if (refused != StatusOk) {
        return refused;
    }
    pql::ConfFault fault;
    std::memcpy(&fault, record, sizeof(fault));
    return EditFaultConfigurations(framework, store, refnum, target, FaultEdit{&fault, 0});
}

Status ClearOneConfigurableFault(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                                 const pql::wchar* target, std::int32_t code) {
    const Status refused = Checks(framework).Given(target).Loaded().Result();
    if (refused != StatusOk) {
        return refused;
    }
    return EditFaultConfigurations(framework, store, refnum, target, FaultEdit{nullptr, code});
}

Status GetConfiguredFaultCount(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                               const pql::wchar* target, std::uint32_t* count) {
    pql::ConfFaultList faults;
    const Status status = ReadFaultConfigurations(Checks(framework).Given(target, count).Loaded(), framework, store,
                                                  refnum, target, faults);
    if (status != StatusOk) {
        return status;
    }
    *count = faults.Size();
    return StatusOk;
}

Status GetAllConfiguredFaults(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                              const pql::wchar* target, _ConfFaultArray** handle) {
    pql::ConfFaultList faults;
    const Status status =
        ReadFaultConfigurations(Checks(framework).Given(target).Loaded(), framework, store, refnum, target, faults);
    if (status != StatusOk) {
        return status;
    }
    if (handle == nullptr || *handle == nullptr) {
        return faults.IsEmpty() ? StatusOk : StatusInvalidArgument;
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
