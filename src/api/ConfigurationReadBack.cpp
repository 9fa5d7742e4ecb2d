/*
 * Fills the document in two layers: PrepareAssembly brings in the pending configuration, then the
 * XML fetched from the target is read over it. Each failing step ends the read with a status, so
 * what earlier steps put in the document stays there.
 */
#include "api/ConfigurationReadBack.h"

#include "foundation/ComPtr.h"
#include "foundation/TaskMemory.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"
#include "transport/FrameworkCalls.h"
#include "transport/TraceSteps.h"

namespace tq::quorvel {

Status ReadConfigurationOverPending(transport::Framework& framework, transport::PendingStore& store,
                                    std::uint32_t refnum, const pql::wchar* target, pql::CEConfigData& document) {
    pql::ComPtr<IylAssembly> assembly;
    bool found = false;
    const pql::StringBase<pql::wchar> name = transport::ConfigurationAssemblyName();
    Status status = transport::PrepareAssembly(framework, store, refnum, name, transport::PendingKind::Configuration,
                                               document, assembly, found);
    if (status != StatusOk) {
        return status;
    }
    // A found assembly is the transaction's own, so a fresh one replaces it before the fetch;
    // otherwise the prepared one takes the fetched data as it is.
    if (found && transport::CreatePassthroughAssembly(framework, name, assembly) != StatusOk) {
        return StatusAssemblyFailure;
    }
    status = transport::FetchConfiguration(framework, target, name, assembly);
    if (status != StatusOk) {
        return status;
    }
    pql::TaskMemoryBlock data;
    std::uint32_t size = 0;
    const HRESULT got = transport::calls::GetData(*assembly, data.Put(), &size);
    // A failed GetData skips the parse and hands its HRESULT on, so one test covers both; `got`
    // later tells which failed.
    const HRESULT parsed = got < 0 ? got : document.ReadXml(data.Get(), size);
    if (parsed < 0) {
        return transport::Step(StatusTargetFailure, [&](transport::trace::Line& line) {
            line.Text("the configuration read back from ").Quoted(target);
            line.Text(got < 0 ? " could not be read: " : " does not parse: ").Hex(static_cast<std::uint32_t>(parsed));
        });
    }
    return StatusOk;
}

}  // namespace tq::quorvel
