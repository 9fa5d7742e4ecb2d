#include "api/ConfigurationReadBack.h"

#include <exception>

#include "config/ReadStop.h"
#include "foundation/ComPtr.h"
#include "foundation/TaskMemory.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"
#include "transport/FrameworkCalls.h"
#include "transport/TraceSteps.h"
#include "transport/TransactionBasis.h"

namespace tq::quorvel {

namespace {

// The fetched assembly's data read into the document: StatusTargetFailure when it cannot be
// read or does not parse.
Status ReadFetched(IylAssembly& assembly, const pql::wchar* target, pql::CEConfigData& document) {
    pql::TaskMemoryBlock data;
    std::uint32_t size = 0;
    const HRESULT got = transport::calls::GetData(assembly, data.Put(), &size);
    pql::ReadStop stop;
    const HRESULT parsed = got < 0 ? got : document.ReadXml(data.Get(), size, nullptr, &stop);
    if (parsed < 0) {
        return transport::Step(StatusTargetFailure, [&](transport::trace::Line& line) {
            line.Text("the configuration read back from ").Quoted(target);
            if (got < 0) {
                line.Text(" could not be read: ").Code(static_cast<std::uint32_t>(got));
            } else {
                line.Text(" does not parse");
                transport::AppendReadStop(line, stop, size);
            }
        });
    }
    return StatusOk;
}

// The transaction's changes merged into the target's configuration read into `document`.
Status MergeInto(transport::PendingStore& store, std::uint32_t refnum, const pql::CEConfigData& pending,
                 pql::CEConfigData& document) {
    try {
        return transport::MergePending(store.Pending(refnum, transport::PendingKind::Configuration)[0], pending,
                                       document);
    } catch (const std::exception&) {
        return transport::Step(StatusUnexpected, [](transport::trace::Line& line) {
            line.Text("the transaction went while this call held its refnum");
        });
    }
}

}  // namespace

Status ReadConfigurationOverPending(transport::Framework& framework, transport::PendingStore& store,
                                    std::uint32_t refnum, const pql::wchar* target, pql::CEConfigData& document) {
    pql::ComPtr<IylAssembly> assembly;
    bool found = false;
    pql::CEConfigData pending;
    const pql::StringBase<pql::wchar> name = transport::ConfigurationAssemblyName();
    Status status = transport::PrepareAssembly(framework, store, refnum, name, transport::PendingKind::Configuration,
                                               pending, assembly, found);
    if (status != StatusOk) {
        return status;
    }
    if (found && transport::CreatePassthroughAssembly(framework, name, assembly) != StatusOk) {
        return StatusAssemblyFailure;
    }
    status = transport::FetchConfiguration(framework, target, name, assembly);
    if (status == StatusOk) {
        status = ReadFetched(*assembly, target, document);
    } else if (found && status == StatusNotOnTarget) {
        // the transaction's changes on an empty configuration
        transport::Recovered(status, [&](transport::trace::Line& line) {
            line.Quoted(target).Text(" holds no configuration: the transaction's changes are read on an empty one");
        });
        status = StatusOk;
    }
    if (status != StatusOk || !found) {
        return status;
    }
    return MergeInto(store, refnum, pending, document);
}

}  // namespace tq::quorvel
