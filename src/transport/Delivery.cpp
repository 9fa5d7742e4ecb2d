#include "transport/Delivery.h"

#include <algorithm>
#include <cstring>

#include "foundation/Guid.h"
#include "foundation/TaskMemory.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"
#include "transport/Connections.h"

namespace tq::quorvel::transport {

namespace {

const GUID NullGuid = {};

// A send without reply: StatusTargetFailure for a failed call, else the target's status.
Status SendWithoutReply(AssemblyPackageSender& sender, IylAssembly* assembly, std::int32_t command,
                        const GUID& conversation) {
    std::int32_t status = 0;
    if (sender.Send(assembly, command, conversation, nullptr, nullptr, &status) < 0) {
        return StatusTargetFailure;
    }
    return status;
}

// The utility assembly carrying the lock identifier (16 bytes in network byte order).
Status MakeUtilityAssembly(Framework& framework, const GUID& lockIdentifier, pql::ComPtr<IylAssembly>& utility) {
    if (framework.CreateAssemblyPackage(utility) < 0 || !utility) {
        utility.Reset();
        return StatusAssemblyFailure;
    }
    HRESULT hr = utility->SetName(UtilityAssemblyName().CStr());
    if (hr >= 0) {
        hr = utility->SetTypeId(UtilityTypeId);
    }
    if (hr >= 0) {
        hr = utility->SetData(&lockIdentifier, sizeof(lockIdentifier));
    }
    if (hr < 0) {
        utility.Reset();
        return hr;
    }
    return StatusOk;
}

// The identifier the target granted, in host byte order. The reply (network byte order)
// replaces the leading bytes of the identifier asked for; a short reply keeps the rest of it.
GUID GrantedIdentifier(const GUID& requested, const void* reply, std::uint32_t replySize) {
    GUID granted = ToNetworkOrder(requested);
    if (reply != nullptr) {
        std::memcpy(&granted, reply, std::min<std::uint32_t>(replySize, sizeof(granted)));
    }
    return ToHostOrder(granted);
}

// Step of the locked send once the lock is granted: the command, then the release in any case.
Status SendUnderLock(AssemblyPackageSender& sender, IylAssembly* assembly, std::int32_t command, IylAssembly* utility,
                     const GUID& granted) {
    const Status commandStatus = SendWithoutReply(sender, assembly, command, granted);
    const Status releaseStatus = SendWithoutReply(sender, utility, LockReleaseCommand, granted);
    return commandStatus != StatusOk ? commandStatus : releaseStatus;
}

// What every send checks first: the framework's load, then the target and the assembly.
Status CheckSend(Framework& framework, const pql::wchar* target, IylAssembly* assembly) {
    const Status loaded = framework.Load();
    if (loaded != StatusOk) {
        return loaded;
    }
    return target == nullptr || assembly == nullptr ? StatusInvalidArgument : StatusOk;
}

// Sync, Deploy and collect on an open end point; `hr` receives the result of Deploy.
Status DeployOnOpenEndPoint(AssemblyHostEndPoint& endPoint, IylAssembly& assembly, HRESULT& hr) {
    Status result = SyncDeployedText(endPoint, assembly, ConfigurationAssemblyName());
    if (result != StatusOk) {
        return result;
    }
    hr = endPoint.Deploy(&assembly, DeployMode);
    if (hr < 0) {
        return hr;
    }
    CollectResults(endPoint, result);
    return result;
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
    return SendWithoutReply(*sender, assembly, command, NullGuid);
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
    const Status opened = sender.CreateAndOpen(framework, target, lockIdentifier);
    if (opened != StatusOk) {
        return opened;
    }

    std::int32_t status = 0;
    pql::TaskMemoryBlock reply;
    std::uint32_t replySize = 0;
    Status result;
    if (sender->Send(utility.Get(), LockRequestCommand, lockIdentifier, reply.Put(), &replySize, &status) < 0) {
        result = StatusTargetFailure;
    } else if (status != StatusOk) {
        result = status;
    } else {
        const GUID granted = GrantedIdentifier(requested, reply.Get(), replySize);
        result = SendUnderLock(*sender, assembly, command, utility.Get(), granted);
    }
    return result;
}

Status SendNewPassthroughAssembly(Framework& framework, const pql::wchar* target, const pql::CEConfigData* document,
                                  std::int32_t command, Send send) {
    pql::ComPtr<IylAssembly> assembly;
    const Status created = CreatePassthroughAssembly(framework, PassthroughAssemblyName(), assembly);
    if (created != StatusOk) {
        return created;
    }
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
        return StatusInvalidArgument;
    }
    EndPointOwner endPoint;
    const Status created = endPoint.Create(framework, target);
    if (created != StatusOk) {
        return created;
    }
    Status result = StatusOk;
    HRESULT hr = endPoint->Open();
    if (hr >= 0) {
        result = DeployOnOpenEndPoint(*endPoint, *assembly, hr);
    }
    if (hr < 0 && result == StatusOk) {
        result = hr;
    }
    return result;
}

Status DeployThenDeliverThroughEndPoint(IylAssembly* assembly, AssemblyHostEndPoint* endPoint) {
    if (assembly == nullptr || endPoint == nullptr) {
        return StatusInvalidArgument;
    }
    const HRESULT deployed = endPoint->Deploy(assembly, DeployMode);
    if (deployed < 0) {
        return deployed;
    }
    return DeliverThroughEndPoint(assembly, endPoint);
}

Status DeliverThroughEndPoint(IylAssembly* assembly, AssemblyHostEndPoint* endPoint) {
    if (assembly == nullptr || endPoint == nullptr) {
        return StatusInvalidArgument;
    }
    HRESULT hr = S_OK;
    Status result = DeployOnOpenEndPoint(*endPoint, *assembly, hr);
    if (hr < 0 && result == StatusOk) {
        result = hr;
    }
    return result;
}

void CollectResults(AssemblyHostEndPoint& endPoint, Status& result) {
    std::uint32_t count = 0;
    if (endPoint.BeginResults(&count, &result) == 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (endPoint.NextResult(nullptr, nullptr, &result) != 0) {
                break;
            }
        }
    }
    std::int32_t final = 0;
    if (endPoint.FinalStatus(&final) != 0 && result == StatusOk) {
        result = final;
    }
}

Status SyncDeployedText(AssemblyHostEndPoint& endPoint, IylAssembly& assembly,
                        const pql::StringBase<pql::wchar>& expected) {
    pql::UniqueSysString name;
    assembly.GetName(name.Put());
    if (!expected.EqualsNoCase(reinterpret_cast<const pql::wchar*>(name.Get()))) {
        return StatusOk;
    }
    pql::ComPtr<IylAssembly> deployed;
    const HRESULT found = endPoint.FindDeployed(name.Get(), deployed.Put());
    if (found < 0) {
        return found;
    }
    if (found == 0 && deployed) {
        pql::UniqueSysString text;
        deployed->GetDeployedText(text.Put());
        assembly.SetDeployedText(text.Get());
    }
    return StatusOk;
}

Status FetchConfiguration(Framework& framework, const pql::wchar* target, const pql::StringBase<pql::wchar>& name,
                          pql::ComPtr<IylAssembly>& assembly) {
    if (target == nullptr || !assembly) {
        return StatusInvalidArgument;
    }
    EndPointOwner endPoint;
    const Status created = endPoint.Create(framework, target);
    if (created != StatusOk) {
        return created;
    }
    Status result = endPoint->Open();
    if (result >= 0) {
        std::int32_t status = 0;
        result = endPoint->Fetch(name.CStr(), assembly.InOut(), &status) < 0 ? StatusTargetFailure : status;
    }
    return result;
}

Status FetchAssembly(const pql::StringBase<pql::wchar>& name, AssemblyHostEndPoint* endPoint,
                     pql::ComPtr<IylAssembly>& assembly) {
    if (endPoint == nullptr || !assembly) {
        return StatusInvalidArgument;
    }
    std::int32_t status = 0;
    const HRESULT fetched = endPoint->Fetch(name.CStr(), assembly.InOut(), &status);
    return fetched < 0 ? fetched : status;
}

}  // namespace tq::quorvel::transport
