// The deployment of a transaction's configuration at apply: its changes, relative to what its
// edits read from the target (PendingAssembly.h, ReadBase), carried over to the target's
// configuration of the moment whenever the target moved on since that read.
#pragma once

#include "config/CEConfigData.h"
#include "foundation/UniqueResource.h"
#include "transport/CheckedDeploy.h"
#include "transport/Framework.h"
#include "transport/PendingAssembly.h"

namespace tq::quorvel::transport {

// The basis of a pending configuration assembly (the entry outlives it):
//  - with a base, the revision that its read saw; another one found means that the target's
//    configuration is fetched and the transaction's changes are merged into it
//    (pql::MergeChanges, the base as base);
//  - without one, a document without a fault list deploys on any revision (the target merges
//    its settings into what it holds); one with a fault list counts as made on an empty
//    configuration: on a target that holds one, it is merged as above.
class TransactionBasis final : public DeployBasis {
public:
    TransactionBasis(Framework& framework, const PendingAssembly& entry) noexcept
        : framework_(framework), entry_(entry) {}

    bool Accepts(const Revision& found, IylAssembly* deployed, IylAssembly& assembly) override;
    Status Rebuild(AssemblyHostEndPoint& endPoint, const pql::wchar* target, IylAssembly& assembly, Revision& revision,
                   bool& done) override;

private:
    // The pending document: the one the entry keeps, or one read from the assembly's data before
    // anything replaced it. StatusAssemblyFailure or StatusParseFailure when it cannot be read.
    Status Mine(IylAssembly& assembly, const pql::CEConfigData*& mine);

    Framework& framework_;
    const PendingAssembly& entry_;
    pql::UniqueObject<pql::CEConfigData> read_;
    Status readStatus_ = StatusOk;
};

// `theirs` (a configuration read from the target) receives the changes of `mine` (the
// document of the pending entry) relative to the entry's base, an empty document when it has
// none. StatusAssemblyFailure when memory runs out; `theirs` is then to be dropped.
Status MergePending(const PendingAssembly& entry, const pql::CEConfigData& mine, pql::CEConfigData& theirs) noexcept;

}  // namespace tq::quorvel::transport
