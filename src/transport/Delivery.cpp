#include "transport/Delivery.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/Guid.h"
#include "foundation/TaskMemory.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"
#include "transport/CheckedDeploy.h"
#include "transport/Connections.h"
#include "transport/FrameworkCalls.h"
#include "transport/TraceSteps.h"

namespace tq::quorvel::transport {

namespace {

// Used by the plain send both to open the sender and as the conversation of its one Send.
const GUID NullGuid = {};

// StatusInvalidArgument, with its line: `what` was given no target, assembly or end point.
Status NotGiven(const char* what) {
    return Step(StatusInvalidArgument,
                [&](trace::Line& line) { line.Text(what).Text(" was given no target, assembly or end point"); });
}

// The line of a failed Fetch: the framework call's own failure, or the target's refusal.
void FetchFailed(trace::Line& line, const pql::wchar* name, const pql::wchar* target, HRESULT fetched) {
    if (fetched < 0) {
        line.Text("the framework's Fetch of ").Quoted(name).Text(" from ").Quoted(target);
        line.Text(" failed: ").Code(static_cast<std::uint32_t>(fetched));
    } else {
        line.Text("the fetch of ").Quoted(name).Text(" from ").Quoted(target).Text(" was refused by the target");
    }
}

// What a send is called in the trace: "the send of command N to "<target>"", or the lock's
// release.
struct SendName {
    std::int32_t command;
    const pql::wchar* target;
    bool release = false;

    void Write(trace::Line& line) const {
        release ? line.Text("the release of the lock on ").Quoted(target)
                : line.Text("the send of command ").Decimal(command).Text(" to ").Quoted(target);
    }
    // The framework's own failure: "the framework's Send of ...".
    void WriteFailed(trace::Line& line, HRESULT hr) const {
        line.Text("the framework's Send of ");
        release ? line.Text("the release of the lock on ").Quoted(target)
                : line.Text("command ").Decimal(command).Text(" to ").Quoted(target);
        line.Text(" failed: ").Code(static_cast<std::uint32_t>(hr));
    }
};

// The status of a send: StatusTargetFailure for a failed call, else the target's status.
Status SendOutcome(HRESULT hr, std::int32_t status, const SendName& send) {
    if (hr < 0) {
        return Step(StatusTargetFailure, [&](trace::Line& line) { send.WriteFailed(line, hr); });
    }
    if (status != StatusOk) {
        return Step(status, [&](trace::Line& line) {
            send.Write(line);
            line.Text(" was refused by the target");
        });
    }
    return StatusOk;
}

// A send without reply: StatusTargetFailure for a failed call, else the target's status.
Status SendWithoutReply(AssemblyPackageSender& sender, IylAssembly* assembly, const GUID& conversation,
                        const SendName& send) {
    std::int32_t status = 0;
    const HRESULT hr = calls::Send(sender, assembly, send.command, conversation, nullptr, nullptr, &status);
    return SendOutcome(hr, status, send);
}

// The utility assembly carrying the lock identifier (16 bytes in network byte order).
Status MakeUtilityAssembly(Framework& framework, const GUID& lockIdentifier, pql::ComPtr<IylAssembly>& utility) {
    const std::int32_t created = framework.CreateAssemblyPackage(utility);
    if (created < 0 || !utility) {
        utility.Reset();
        return Step(StatusAssemblyFailure, [&](trace::Line& line) {
            line.Text("the utility assembly for the lock could not be created: ")
                .Code(static_cast<std::uint32_t>(created));
        });
    }
    HRESULT hr = calls::SetName(*utility, UtilityAssemblyName().CStr());
    if (hr >= 0) {
        hr = calls::SetTypeId(*utility, UtilityTypeId);
    }
    if (hr >= 0) {
        hr = calls::SetLockData(*utility, &lockIdentifier, sizeof(lockIdentifier));
    }
    if (hr < 0) {
        utility.Reset();
        return Step(hr, [&](trace::Line& line) {
            line.Text("the utility assembly for the lock could not be set up: ").Code(static_cast<std::uint32_t>(hr));
        });
    }
    return StatusOk;
}

// The identifier the target granted, in host byte order. The reply (network byte order)
// replaces the leading bytes of the identifier asked for; a short reply keeps the rest of it.
GUID GrantedIdentifier(const GUID& requested, const void* reply, std::uint32_t replySize) {
    // With a 4-byte reply, the 32-bit field comes from the target and the other 12 bytes stay as
    // asked for. A 20-byte reply is cut to 16, and without a reply the two conversions cancel out
    // and give back `requested`. The copy has to happen between them, while both sides are in
    // network order.
    GUID granted = ToNetworkOrder(requested);
    if (reply != nullptr) {
        std::memcpy(&granted, reply, std::min<std::uint32_t>(replySize, sizeof(granted)));
    }
    return ToHostOrder(granted);
}

// Step of the locked send once the lock is granted: the command, then the release in any case.
Status SendUnderLock(AssemblyPackageSender& sender, IylAssembly* assembly, std::int32_t command, IylAssembly* utility,
                     const GUID& granted, const pql::wchar* target) {
    const Status commandStatus = SendWithoutReply(sender, assembly, granted, SendName{command, target});
    const Status releaseStatus = SendWithoutReply(sender, utility, granted, SendName{LockReleaseCommand, target, true});
    return commandStatus != StatusOk ? commandStatus : releaseStatus;
}

// The lock request (the utility assembly with command 10 under the identifier asked for):
// `granted` receives the identifier the target granted. StatusTargetFailure for a failed Send,
// else the target's status.
Status RequestLock(AssemblyPackageSender& sender, IylAssembly* utility, const GUID& requested,
                   const GUID& lockIdentifier, const pql::wchar* target, GUID& granted) {
    std::int32_t status = 0;
    pql::TaskMemoryBlock reply;
    std::uint32_t replySize = 0;
    const HRESULT hr = calls::Send(sender, utility, LockRequestCommand, lockIdentifier, reply.Put(), &replySize,
                                   &status, calls::Order::Network);
    if (hr < 0 || status != StatusOk) {
        return Step(hr < 0 ? StatusTargetFailure : status, [&](trace::Line& line) {
            hr < 0 ? line.Text("the framework's Send of the lock request to ")
                         .Quoted(target)
                         .Text(" failed: ")
                         .Code(static_cast<std::uint32_t>(hr))
                   : line.Text("the lock request to ").Quoted(target).Text(" was refused by the target");
        });
    }
    granted = GrantedIdentifier(requested, reply.Get(), replySize);
    return StatusOk;
}

// What every send checks first: the framework's load, then the target and the assembly.
Status CheckSend(Framework& framework, const pql::wchar* target, IylAssembly* assembly) {
    const Status loaded = framework.Load();
    if (loaded != StatusOk) {
        return loaded;
    }
    if (target == nullptr || assembly == nullptr) {
        return Step(StatusInvalidArgument, [&](trace::Line& line) {
            line.Text(target == nullptr ? "the send was given no target" : "the send was given no assembly");
        });
    }
    return StatusOk;
}

// The deployed-text step, Deploy and the results on an open end point, for a document that
// holds only settings; `hr` receives the result of Deploy.
Status DeployOnOpenEndPoint(AssemblyHostEndPoint& endPoint, const pql::wchar* target, IylAssembly& assembly,
                            HRESULT& hr) {
    AnyRevision any;
    return DeployChecked(endPoint, target, assembly, any, Collect::AfterDeploy, hr);
}

// Whose end point a read goes through: one of its own (FetchConfiguration), or one that an edit
// keeps open (FetchAssembly).
enum class Read { OwnEndPoint, OpenEndPoint };

// The one Fetch of a target's assembly: every read of a target's configuration comes here.
// StatusNotOnTarget is answered without a line, whether it is a failure being the caller's to
// say. Through an end point of its own a failed call is StatusTargetFailure and every status but
// 0 the target's refusal; through an open one a failed call answers its own result, a negative
// status is the refusal, and a positive one passes.
Status FetchNamed(AssemblyHostEndPoint& endPoint, const pql::StringBase<pql::wchar>& name,
                  pql::ComPtr<IylAssembly>& assembly, const pql::wchar* target, Read read) {
    std::int32_t status = 0;
    const HRESULT fetched = calls::Fetch(endPoint, name.CStr(), assembly.InOut(), &status);
    if (fetched >= 0 && status == StatusNotOnTarget) {
        return status;
    }
    const bool own = read == Read::OwnEndPoint;
    const bool refused = own ? status != StatusOk : status < 0;
    if (fetched >= 0 && !refused) {
        return status;
    }
    const Status answered = fetched < 0 ? (own ? StatusTargetFailure : fetched) : status;
    return Step(answered, [&](trace::Line& line) { FetchFailed(line, name.CStr(), target, fetched); });
}

}  // namespace

Status SendPassthroughCommand(Framework& framework, const pql::wchar* target, IylAssembly* assembly,
                              std::int32_t command) {
    const Status checked = CheckSend(framework, target, assembly);
    if (checked != StatusOk) {
        return checked;
    }
    SenderOwner sender;
    const Status opened = sender.CreateAndOpen(framework, target, NullGuid);
    if (opened != StatusOk) {
        return opened;
    }
    return SendWithoutReply(*sender, assembly, NullGuid, SendName{command, target});
}

Status SendPassthroughCommandWhileLocked(Framework& framework, const pql::wchar* target, IylAssembly* assembly,
                                         std::int32_t command) {
    const Status checked = CheckSend(framework, target, assembly);
    if (checked != StatusOk) {
        return checked;
    }
    GUID requested;
    pql::MakeGUID(requested);
    const GUID lockIdentifier = ToNetworkOrder(requested);
    pql::ComPtr<IylAssembly> utility;
    const Status made = MakeUtilityAssembly(framework, lockIdentifier, utility);
    if (made != StatusOk) {
        return made;
    }
    SenderOwner sender;
    const Status opened = sender.CreateAndOpen(framework, target, lockIdentifier, calls::Order::Network);
    if (opened != StatusOk) {
        return opened;
    }

    GUID granted;
    const Status locked = RequestLock(*sender, utility.Get(), requested, lockIdentifier, target, granted);
    if (locked != StatusOk) {
        return locked;
    }
    return SendUnderLock(*sender, assembly, command, utility.Get(), granted, target);
}

Status SendNewPassthroughAssembly(Framework& framework, const pql::wchar* target, const pql::CEConfigData* document,
                                  std::int32_t command, Send send) {
    pql::ComPtr<IylAssembly> assembly;
    const Status created = CreatePassthroughAssembly(framework, PassthroughAssemblyName(), assembly);
    if (created != StatusOk) {
        return created;
    }
    // A null document is allowed: the assembly is then sent without AttachDocument having run.
    if (document != nullptr) {
        const Status attached = AttachDocument(*document, assembly.Get());
        if (attached != StatusOk) {
            return attached;
        }
    }
    return send == Send::Locked ? SendPassthroughCommandWhileLocked(framework, target, assembly.Get(), command)
                                : SendPassthroughCommand(framework, target, assembly.Get(), command);
}

Status DeliverConfiguration(Framework& framework, const pql::wchar* target, IylAssembly* assembly) {
    if (target == nullptr || assembly == nullptr) {
        return NotGiven("the delivery");
    }
    EndPointOwner endPoint;
    const Status created = endPoint.Create(framework, target);
    if (created != StatusOk) {
        return created;
    }
    Status result = StatusOk;
    HRESULT hr = calls::Open(*endPoint);
    if (hr >= 0) {
        result = DeployOnOpenEndPoint(*endPoint, target, *assembly, hr);
    } else {
        Step(hr, [&](trace::Line& line) {
            line.Text("the host end point for ")
                .Quoted(target)
                .Text(" did not open: ")
                .Code(static_cast<std::uint32_t>(hr));
        });
    }
    if (hr < 0 && result == StatusOk) {
        result = hr;
    }
    return result;
}

Status DeployThenDeliverThroughEndPoint(IylAssembly* assembly, AssemblyHostEndPoint* endPoint, const pql::wchar* target,
                                        DeployBasis& basis) {
    if (assembly == nullptr || endPoint == nullptr) {
        return NotGiven("the delivery");
    }
    const HRESULT deployed = calls::Deploy(*endPoint, assembly, DeployMode);
    if (deployed < 0) {
        return Step(deployed, [&](trace::Line& line) {
            line.Text("the framework's first Deploy of the edit to ").Quoted(target);
            line.Text(" (mode ").Decimal(DeployMode).Text("), before its revision is checked, failed: ");
            line.Code(static_cast<std::uint32_t>(deployed));
        });
    }
    HRESULT hr = S_OK;
    Status result = DeployChecked(*endPoint, target, *assembly, basis, Collect::AfterDeploy, hr);
    if (hr < 0 && result == StatusOk) {
        result = hr;
    }
    return result;
}

Status DeliverThroughEndPoint(IylAssembly* assembly, AssemblyHostEndPoint* endPoint, const pql::wchar* target) {
    if (assembly == nullptr || endPoint == nullptr) {
        return NotGiven("the delivery");
    }
    HRESULT hr = S_OK;
    Status result = DeployOnOpenEndPoint(*endPoint, target, *assembly, hr);
    if (hr < 0 && result == StatusOk) {
        result = hr;
    }
    return result;
}

const char* CollectResults(AssemblyHostEndPoint& endPoint, Status& result) {
    const char* from = nullptr;
    std::uint32_t count = 0;
    if (calls::BeginResults(endPoint, &count, &result) == 0) {
        from = result != StatusOk ? "BeginResults" : nullptr;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (calls::NextResult(endPoint, &result) != 0) {
                break;
            }
            from = result != StatusOk ? "NextResult" : nullptr;
        }
    }
    std::int32_t final = 0;
    if (calls::FinalStatus(endPoint, &final) != 0 && result == StatusOk) {
        result = final;
        from = result != StatusOk ? "FinalStatus" : nullptr;
    }
    return from;
}

Status ResultsFailed(Status result, const char* from, const pql::wchar* target, const pql::wchar* assembly) {
    return Step(result, [&](trace::Line& line) {
        line.Text("the target ").Quoted(target);
        assembly != nullptr ? line.Text(" refused the deployment of ").Quoted(assembly)
                            : line.Text(" reported a failure");
        line.Text(" in its results (").Text(from != nullptr ? from : "results").Text(")");
    });
}

Status LookupFailed(HRESULT found, const pql::wchar* name, const pql::wchar* target) {
    return Step(found, [&](trace::Line& line) {
        line.Text("the framework's FindDeployed of ").Quoted(name).Text(" on ").Quoted(target);
        line.Text(" failed: ").Code(static_cast<std::uint32_t>(found));
    });
}

Status SyncDeployedText(AssemblyHostEndPoint& endPoint, const pql::wchar* target, IylAssembly& assembly,
                        const pql::StringBase<pql::wchar>& expected) {
    pql::UniqueSysString name;
    calls::GetName(assembly, name.Put());
    if (!expected.EqualsNoCase(reinterpret_cast<const pql::wchar*>(name.Get()))) {
        return StatusOk;
    }
    pql::ComPtr<IylAssembly> deployed;
    const HRESULT found = calls::FindDeployed(endPoint, name.Get(), deployed.Put());
    if (found < 0) {
        return LookupFailed(found, reinterpret_cast<const pql::wchar*>(name.Get()), target);
    }
    if (found == 0 && deployed) {
        pql::UniqueSysString text;
        calls::GetDeployedText(*deployed, text.Put());
        calls::SetDeployedText(assembly, text.Get());
    }
    return StatusOk;
}

ConfigurationRead ReadConfigurationThrough(Framework& framework, AssemblyHostEndPoint& endPoint,
                                           const pql::wchar* target, pql::CEConfigData& document) {
    const pql::StringBase<pql::wchar> name = ConfigurationAssemblyName();
    pql::ComPtr<IylAssembly> fetched;
    const Status created = CreatePassthroughAssembly(framework, name, fetched);
    if (created != StatusOk) {
        return {created, false, {}};
    }
    Revision revision;
    Status status = FetchAssembly(name, &endPoint, target, fetched);
    if (status == StatusOk) {
        revision = Revision::Of(*fetched);
        status = ReadTargetDocument(fetched.Get(), target, document);
    }
    if (status == StatusNotOnTarget || status >= 0) {
        return {status == StatusNotOnTarget ? StatusNotOnTarget : StatusOk, true, std::move(revision)};
    }
    return {status, true, {}};
}

Status FetchConfiguration(Framework& framework, const pql::wchar* target, const pql::StringBase<pql::wchar>& name,
                          pql::ComPtr<IylAssembly>& assembly) {
    if (target == nullptr || !assembly) {
        return NotGiven("the fetch");
    }
    EndPointOwner endPoint;
    const Status opened = endPoint.CreateAndOpen(framework, target);
    if (opened != StatusOk) {
        return opened;
    }
    return FetchNamed(*endPoint, name, assembly, target, Read::OwnEndPoint);
}

Status FetchAssembly(const pql::StringBase<pql::wchar>& name, AssemblyHostEndPoint* endPoint, const pql::wchar* target,
                     pql::ComPtr<IylAssembly>& assembly) {
    if (endPoint == nullptr || !assembly) {
        return NotGiven("the fetch");
    }
    return FetchNamed(*endPoint, name, assembly, target, Read::OpenEndPoint);
}

}  // namespace tq::quorvel::transport
