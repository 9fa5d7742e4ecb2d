// Sections: clearing faults; reading the target's configuration back; editing the list of
// fault configurations; reading the list.
#include "api/FaultOperations.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "api/ConfigurationReadBack.h"
#include "api/LocalRoute.h"
#include "config/CEConfigData.h"
#include "config/ConfFault.h"
#include "foundation/ComPtr.h"
#include "foundation/TaskMemory.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"
#include "transport/TargetTurn.h"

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
    const Status loaded = framework.Load();
    if (loaded != StatusOk) {
        return loaded;
    }
    if (target == nullptr) {
        return StatusInvalidArgument;
    }
    pql::ComPtr<IylAssembly> assembly;
    Status status = transport::CreatePassthroughAssembly(framework, transport::PassthroughAssemblyName(), assembly);
    if (status != StatusOk) {
        return status;
    }
    if (document != nullptr) {
        status = transport::AttachDocument(*document, assembly.Get());
        if (status != StatusOk) {
            return status;
        }
    }
    return transport::SendPassthroughCommand(framework, target, assembly.Get(), command);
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

// The host end point of an edit, closed when the edit ends unless the edit says otherwise.
class EditEndPoint {
public:
    EditEndPoint() = default;
    ~EditEndPoint() {
        if (endPoint_ && close_) {
            endPoint_->Close();
        }
    }
    EditEndPoint(const EditEndPoint&) = delete;
    EditEndPoint& operator=(const EditEndPoint&) = delete;

    pql::ComPtr<AssemblyHostEndPoint>& Owner() noexcept { return endPoint_; }
    AssemblyHostEndPoint& operator*() const noexcept { return *endPoint_; }
    void ReleaseWithoutClose() noexcept { close_ = false; }

private:
    pql::ComPtr<AssemblyHostEndPoint> endPoint_;
    bool close_ = true;
};

// The change made to the document: Add or Remove.
struct FaultEdit {
    const pql::ConfFault* added;  // the record to add, or null to remove `removed`
    std::int32_t removed;
};

Status EditOnTarget(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                    const pql::wchar* target, const FaultEdit& edit) {
    transport::EditDocument owned;
    pql::ComPtr<IylAssembly> assembly;
    bool found = false;
    Status status = transport::PrepareEdit(framework, store, refnum, transport::ConfigurationAssemblyName(),
                                           transport::PendingKind::Configuration, owned, assembly, found);
    if (status != StatusOk) {
        return status;
    }
    pql::CEConfigData& document = owned->document;
    // A pending document taken out of its entry and unchanged goes back on the paths that
    // neither change nor attach it.
    const auto keepUnchanged = [&] {
        if (found) {
            transport::KeepDocument(store, refnum, transport::PendingKind::Configuration, assembly.Get(),
                                    std::move(owned));
        }
    };
    EditEndPoint endPoint;
    if (framework.CreateHostEndPoint(target, endPoint.Owner()) < 0 || !endPoint.Owner()) {
        keepUnchanged();
        return StatusTargetFailure;
    }
    const HRESULT opened = (*endPoint).Open();
    if (opened < 0) {
        keepUnchanged();
        return opened;
    }
    if (!found) {
        const ReadBack read = ReadTargetConfiguration(framework, *endPoint, document);
        if (!read.closeEndPoint) {
            endPoint.ReleaseWithoutClose();
            return read.status;
        }
        if (read.status == StatusNotOnTarget && edit.added == nullptr) {
            endPoint.ReleaseWithoutClose();  // nothing to remove
            return StatusOk;
        }
        if (read.status != StatusOk && read.status != StatusNotOnTarget) {
            return read.status;
        }
    }
    if (edit.added != nullptr) {
        document.AddFaultConfiguration(*edit.added);
    } else if (document.RemoveFaultConfiguration(edit.removed) == S_FALSE) {
        keepUnchanged();
        return StatusOk;  // no such code: nothing is delivered
    }
    status = refnum == 0 ? transport::AttachDocument(document, assembly.Get())
                         : transport::AttachEdit(*owned.Get(), assembly.Get());
    if (status != StatusOk) {
        return status;
    }
    if (refnum != 0) {
        if (!found) {
            status = transport::AddConfigurationAssembly(store, refnum, assembly.Get());
            if (status != StatusOk) {
                return status;
            }
        }
        transport::KeepDocument(store, refnum, transport::PendingKind::Configuration, assembly.Get(), std::move(owned));
        return StatusOk;
    }
    const HRESULT deployed = (*endPoint).Deploy(assembly.Get(), transport::DeployMode);
    if (deployed < 0) {
        return deployed;
    }
    return transport::DeliverThroughEndPoint(assembly.Get(), endPoint.Owner().Get());
}

// Without a refnum the edit reads the target's configuration and deploys the changed one: it
// holds the target's turn from the read to the deploy, so that no other change of this process
// lands in between and is overwritten.
Status EditFaultConfigurations(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                               const pql::wchar* target, const FaultEdit& edit) {
    const Status loaded = framework.Load();
    if (loaded != StatusOk) {
        return loaded;
    }
    if (refnum != 0) {
        return EditOnTarget(framework, store, refnum, target, edit);
    }
    const transport::TargetTurn turn(target);
    return EditOnTarget(framework, store, refnum, target, edit);
}

// ---- reading the list ------------------------------------------------------------------------

// The target's fault configurations (over the transaction's pending configuration when there
// is one); a target without a configuration has none of its own.
Status ReadFaultConfigurations(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                               const pql::wchar* target, pql::ConfFaultList& faults) {
    const Status loaded = framework.Load();
    if (loaded != StatusOk) {
        return loaded;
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
    if (target == nullptr || record == nullptr) {
        return StatusInvalidArgument;
    }
    pql::ConfFault fault;
    std::memcpy(&fault, record, sizeof(fault));
    return EditFaultConfigurations(framework, store, refnum, target, FaultEdit{&fault, 0});
}

Status ClearOneConfigurableFault(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                                 const pql::wchar* target, std::int32_t code) {
    if (target == nullptr) {
        return StatusInvalidArgument;
    }
    return EditFaultConfigurations(framework, store, refnum, target, FaultEdit{nullptr, code});
}

Status GetConfiguredFaultCount(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                               const pql::wchar* target, std::uint32_t* count) {
    if (target == nullptr || count == nullptr) {
        return StatusInvalidArgument;
    }
    pql::ConfFaultList faults;
    const Status status = ReadFaultConfigurations(framework, store, refnum, target, faults);
    if (status != StatusOk) {
        return status;
    }
    *count = faults.Size();
    return StatusOk;
}

Status GetAllConfiguredFaults(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                              const pql::wchar* target, _ConfFaultArray** handle) {
    if (target == nullptr) {
        return StatusInvalidArgument;
    }
    pql::ConfFaultList faults;
    const Status status = ReadFaultConfigurations(framework, store, refnum, target, faults);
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
