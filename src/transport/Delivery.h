// The three deliveries of an assembly to a target (a passthrough send, a passthrough send under
// the target's lock, a deployment through the target's host end point) and the read-back of a
// target's assembly. Each answers a status: the first failure, else what the target reported.
#pragma once

#include <cstdint>

#include "config/CEConfigData.h"
#include "foundation/ComPtr.h"
#include "foundation/StringBase.h"
#include "transport/CheckedDeploy.h"
#include "transport/DeploymentFramework.h"
#include "transport/Framework.h"
#include "transport/Revision.h"
#include "transport/Status.h"

namespace tq::quorvel::transport {

// One sender for the target, opened with the null conversation, one Send of the assembly and
// command, closed. The framework's load status; StatusInvalidArgument for a null target or
// assembly; StatusTargetFailure when the sender cannot be created or Send fails; Open's own
// negative result; else the status the target reported. The assembly's count is unchanged.
Status SendPassthroughCommand(Framework& framework, const pql::wchar* target, IylAssembly* assembly,
                              std::int32_t command);

// On one sender: a lock request (utility assembly, command 10, a fresh identifier in network
// byte order), then, when the target grants the lock, the assembly with the command under the
// granted identifier and the lock release (command 11) under it, sent whatever the command's
// outcome. Results: as SendPassthroughCommand for load, arguments, sender and Open;
// StatusAssemblyFailure when the utility assembly cannot be created, the negative result of
// naming, typing or filling it; for the sends, StatusTargetFailure for a failed Send call, else
// the first non-zero status of lock request, command and release.
Status SendPassthroughCommandWhileLocked(Framework& framework, const pql::wchar* target, IylAssembly* assembly,
                                         std::int32_t command);

// How a passthrough assembly goes to its target.
enum class Send {
    Plain,   // SendPassthroughCommand
    Locked,  // SendPassthroughCommandWhileLocked
};

// A new passthrough assembly (CreatePassthroughAssembly) carrying the document when one is
// given (AttachDocument), sent with the command. The first failing status of those steps,
// else the send's.
Status SendNewPassthroughAssembly(Framework& framework, const pql::wchar* target, const pql::CEConfigData* document,
                                  std::int32_t command, Send send);

// Deploys the configuration assembly, which holds only settings, through a new end point for
// the target: its deployed text brought up to date, Deploy with mode 2, the results collected,
// and retried on the newest deployed text while another deploy came first (CheckedDeploy.h).
// StatusInvalidArgument for a null target, StatusTargetFailure when the end point cannot be
// created or the target kept changing, else the first failure or the collected status. The
// caller holds the target's turn (TargetTurn.h).
Status DeliverConfiguration(Framework& framework, const pql::wchar* target, IylAssembly* assembly);

// The same through an end point for `target` that is already open (neither opened nor closed
// here).
Status DeliverThroughEndPoint(IylAssembly* assembly, AssemblyHostEndPoint* endPoint, const pql::wchar* target);

// The delivery of an edited fault configuration on the end point for `target` it was read
// through: Deploy with mode 2 as the assembly is (a negative result is returned; the results of
// this deploy are not read), then DeployChecked with the basis the edit was made on, which
// deploys it a second time with the deployed text brought up to date, or makes it again on a
// newer one.
Status DeployThenDeliverThroughEndPoint(IylAssembly* assembly, AssemblyHostEndPoint* endPoint, const pql::wchar* target,
                                        DeployBasis& basis);

// Reads the results of the last deployment into `result`: the status of BeginResults, of each
// NextResult while they succeed, and the final status when it applies and nothing failed before.
// Answers the call that reported a non-zero `result` ("BeginResults", "NextResult",
// "FinalStatus"), null when it is 0.
const char* CollectResults(AssemblyHostEndPoint& endPoint, Status& result);

// The deciding trace line of a deployment whose results reported `result` (non-zero), born in
// the call `from` that CollectResults named: the target refused the deployment of the assembly
// named `assembly` (null: results read with nothing deployed). Answers `result`.
Status ResultsFailed(Status result, const char* from, const pql::wchar* target, const pql::wchar* assembly);

// The deciding trace line of a FindDeployed of `name` on the target that failed with `found`
// (the framework call's own failure). Answers `found`.
Status LookupFailed(HRESULT found, const pql::wchar* name, const pql::wchar* target);

// When the assembly's name is `expected` (without regard to case) and the target has an
// assembly of that name deployed, gives the new assembly the deployed one's deployed text, so
// that the target takes it as the next revision. The negative result of FindDeployed, else 0.
// `target` is the end point's, as the trace names it.
Status SyncDeployedText(AssemblyHostEndPoint& endPoint, const pql::wchar* target, IylAssembly& assembly,
                        const pql::StringBase<pql::wchar>& expected);

// What a read of the target's configuration through an open end point gave.
struct ConfigurationRead {
    Status status;      // 0, StatusNotOnTarget (the document unchanged), or the failure
    bool begun;         // false when the read could not begin (no assembly to fetch into)
    Revision revision;  // what the read saw: none when the target holds no configuration
};

// Fetches the target's configuration assembly through the open end point for `target` into an
// assembly of its own and reads it into `document`. A positive status of the fetch or of the
// reading counts as 0 with nothing read.
ConfigurationRead ReadConfigurationThrough(Framework& framework, AssemblyHostEndPoint& endPoint,
                                           const pql::wchar* target, pql::CEConfigData& document);

// Fetches the target's assembly of that name into `assembly` through a new end point: the read
// of a target's configuration for the library's queries and for the host library
// (quorvel_host.h), on the same Fetch step as FetchAssembly. StatusInvalidArgument for a null
// target or an empty `assembly`, StatusTargetFailure when the end point cannot be created or
// Fetch fails, Open's negative result, else Fetch's status (StatusNotOnTarget when the target
// holds none).
Status FetchConfiguration(Framework& framework, const pql::wchar* target, const pql::StringBase<pql::wchar>& name,
                          pql::ComPtr<IylAssembly>& assembly);

// The same through an open end point for `target` (the read of an edit,
// ReadConfigurationThrough): StatusInvalidArgument for a null end point or an empty `assembly`,
// Fetch's negative result, else its status.
Status FetchAssembly(const pql::StringBase<pql::wchar>& name, AssemblyHostEndPoint* endPoint, const pql::wchar* target,
                     pql::ComPtr<IylAssembly>& assembly);

}  // namespace tq::quorvel::transport
