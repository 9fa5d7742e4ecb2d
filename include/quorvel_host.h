// quorvel_host.h - the host side of quorvel.dll, for host programs written in C++ (scanctl is
// one): a static library (qv_host) that a host links beside loading quorvel.dll.
//
// It holds what a host does in its own process besides calling the exports: the read of a
// target's configuration (through the same deployment-framework loader and the same steps as
// the library's exports, so with the same statuses), the passthrough assembly that
// QvSendPassthroughCommand takes, why the framework or a module does not load, and the names
// that the stand-in framework gives its statuses.
//
// The trace. Each function below is a call of its own in the trace that QUORVEL_TRACE and
// QUORVEL_TRACE_LEVEL switch on (the library's; read at the first call of this library in the
// process): "> host.Name(...)" and "< host.Name -> status [N us]" around the framework calls it
// makes, in the lines and wording of the library's. The library in the same process counts its
// export calls from 1; the calls of this library are numbered from 1000000001, so that a line's
// number says whose call it belongs to.
//
// Every function may be called from any thread. Those that answer a status throw nothing (memory
// running out is QV_STATUS_ASSEMBLY_FAILURE); those that answer a text throw only std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvel.h"

namespace tq::quorvel::host {

// ---- The deployment framework in the host's process --------------------------------------------

// Loads the framework (<shared directory>\DeploymentFramework\tqdp_host_end.dll, its own imports
// taken from beside it) as the library loads it, once per process; a failed load is tried again
// by the next call. QV_STATUS_OK, QV_STATUS_FRAMEWORK_NOT_LOADED or
// QV_STATUS_FRAMEWORK_INCOMPLETE.
qv_status LoadFramework();

// The target's configuration document as the controller holds it, its bytes into `bytes`
// (emptied first): through an end point of its own, opened, fetched and closed as the library
// reads it. QV_STATUS_OK; QV_STATUS_NOT_ON_TARGET when the target holds none; LoadFramework's
// failure; QV_STATUS_INVALID_ARGUMENT for an empty target; QV_STATUS_TARGET_FAILURE when the end
// point cannot be made or the fetch fails; QV_STATUS_ASSEMBLY_FAILURE when no assembly can be
// made to fetch into or its data cannot be read; else what the target answered.
qv_status ReadConfiguration(const std::u16string& target, std::vector<std::uint8_t>& bytes);

// A passthrough assembly of the framework loaded here, holding one reference; the host passes
// Get() to QvSendPassthroughCommand or QvSendPassthroughCommandWhileLocked, which take it
// without keeping it.
class PassthroughAssembly {
public:
    PassthroughAssembly() = default;
    ~PassthroughAssembly();
    PassthroughAssembly(const PassthroughAssembly&) = delete;
    PassthroughAssembly& operator=(const PassthroughAssembly&) = delete;

    IylAssembly* Get() const noexcept { return assembly_; }

private:
    friend qv_status CreatePassthroughAssembly(const std::vector<std::uint8_t>&, PassthroughAssembly&);
    IylAssembly* assembly_ = nullptr;
};

// A new passthrough assembly (its name and type as the library's) holding `bytes`, into
// `assembly` (which lets go of what it held first). LoadFramework's failure, or
// QV_STATUS_ASSEMBLY_FAILURE when it cannot be made or filled.
qv_status CreatePassthroughAssembly(const std::vector<std::uint8_t>& bytes, PassthroughAssembly& assembly);

// ---- Why something does not load ----------------------------------------------------------------

// What stands behind QV_STATUS_FRAMEWORK_NOT_LOADED or QV_STATUS_FRAMEWORK_INCOMPLETE, in UTF-8:
// the registry value, the module looked for and why it did not load.
std::string FrameworkHint(qv_status status);
// "error 126: <the system's text>", without the text's line end.
std::string SystemError(std::uint32_t code);
// "cannot load PATH (error N: text)", and for a missing module (error 126) the import that was
// not found: "; it imports a.dll, which imports b.dll, which is neither beside it nor in the
// system folder".
std::string LoadFailure(const std::wstring& path, std::uint32_t error);

// ---- The stand-in framework ---------------------------------------------------------------------

// The stand-in's export SimStatusText: for a status that it reports, 1 with its name and meaning
// (texts that live as long as the module), else 0.
typedef std::int32_t(__cdecl* SimStatusTextFn)(std::int32_t status, const char** name, const char** meaning);

// Whether the framework loaded in this process is the stand-in (it has the stand-in's control
// exports).
bool IsStandIn();
// The stand-in's own name and meaning of a status that it reports, when the loaded framework is
// the stand-in; false for another status or framework.
struct StandInStatus {
    const char* name = nullptr;
    const char* meaning = nullptr;
};
bool FindStandIn(qv_status status, StandInStatus& found);
// The folder that QUORVEL_SIM_STORE names for the stand-in's controllers (UTF-8), or empty.
std::string StoreFolder();

}  // namespace tq::quorvel::host
