#include "transport/TransactionBasis.h"

#include <exception>
#include <new>
#include <utility>

#include "config/DocumentMerge.h"
#include "foundation/ComPtr.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"
#include "transport/TraceSteps.h"

namespace tq::quorvel::transport {

Status MergePending(const PendingAssembly& entry, const pql::CEConfigData& mine, pql::CEConfigData& theirs) noexcept {
    try {
        if (entry.base) {
            pql::MergeChanges(entry.base->document, mine, theirs);
        } else {
            const pql::CEConfigData empty;
            pql::MergeChanges(empty, mine, theirs);
        }
        return StatusOk;
    } catch (const std::exception&) {
        return Step(StatusAssemblyFailure,
                    [](trace::Line& line) { line.Text("memory ran out while merging the transaction's changes"); });
    }
}

Status TransactionBasis::Mine(IylAssembly& assembly, const pql::CEConfigData*& mine) {
    if (entry_.document) {
        mine = &entry_.document->document;
        return StatusOk;
    }
    if (!read_ && readStatus_ == StatusOk) {
        try {
            read_.Reset(new pql::CEConfigData);
        } catch (const std::bad_alloc&) {
            return StatusAssemblyFailure;
        }
        readStatus_ = ReadAssemblyDocument(&assembly, *read_.Get());
        if (readStatus_ > 0) {
            readStatus_ = StatusOk;
        }
    }
    mine = read_.Get();
    return readStatus_;
}

bool TransactionBasis::Accepts(const Revision& found, IylAssembly*, IylAssembly& assembly) {
    if (entry_.base) {
        return found == entry_.base->revision;
    }
    const pql::CEConfigData* mine = nullptr;
    if (Mine(assembly, mine) != StatusOk) {
        return false;  // Rebuild answers the status
    }
    pql::ConfFaultList faults;
    return !found.Present() || mine->GetFaultConfigurations(&faults) == S_FALSE;
}

Status TransactionBasis::Rebuild(AssemblyHostEndPoint& endPoint, const pql::wchar* target, IylAssembly& assembly,
                                 Revision& revision, bool& done) {
    done = false;
    const pql::CEConfigData* mine = nullptr;
    Status status = Mine(assembly, mine);
    if (status != StatusOk) {
        return status;
    }
    pql::ConfFaultList faults;
    if (!entry_.base && mine->GetFaultConfigurations(&faults) == S_FALSE) {
        return StatusOk;  // settings only: the newest revision will do
    }
    pql::CEConfigData theirs;
    ConfigurationRead read = ReadConfigurationThrough(framework_, endPoint, target, theirs);
    if (read.status != StatusOk && read.status != StatusNotOnTarget) {
        return read.status;
    }
    revision = std::move(read.revision);
    if (trace::Enabled(trace::Level::Calls)) {
        trace::Line line;
        line.Text(
            "  ~ the target's configuration changed since the transaction read it: its changes are merged into the "
            "newest one");
        line.Write();
    }
    status = MergePending(entry_, *mine, theirs);
    return status != StatusOk ? status : AttachDocument(theirs, &assembly);
}

}  // namespace tq::quorvel::transport
