#include "api/PassthroughOperations.h"

#include "api/ExportChecks.h"

#include "foundation/ComPtr.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"

namespace tq::quorvel::operations {

namespace {

constexpr std::int32_t UpdatePublishedCommand = 7;

}  // namespace

Status SendPassthroughCommand(transport::Framework& framework, const pql::wchar* target, IylAssembly* assembly,
                              std::int32_t command) {
    // The transport qualifier is needed, since an unqualified name would also find this function
    // with its identical parameters.
    return transport::SendPassthroughCommand(framework, target, assembly, command);
}

Status SendPassthroughCommandWhileLocked(transport::Framework& framework, const pql::wchar* target,
                                         IylAssembly* assembly, std::int32_t command) {
    return transport::SendPassthroughCommandWhileLocked(framework, target, assembly, command);
}

Status UpdateAutoPublishedVariables(transport::Framework& framework, const pql::wchar* target) {
    const Status refused = Checks(framework, target).Loaded().Given(target).Result();
    if (refused != StatusOk) {
        return refused;
    }
    return transport::SendNewPassthroughAssembly(framework, target, nullptr, UpdatePublishedCommand,
                                                 transport::Send::Locked);
}

}  // namespace tq::quorvel::operations
