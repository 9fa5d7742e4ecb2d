#include "api/TransactionOperations.h"

#include <exception>
#include <utility>

#include "api/ExportChecks.h"
#include "foundation/ComPtr.h"
#include "foundation/Exceptions.h"
#include "transport/AssemblyKinds.h"
#include "transport/Connections.h"
#include "transport/Delivery.h"
#include "transport/FrameworkCalls.h"
#include "transport/TraceSteps.h"
#include "transport/TargetTurn.h"
#include "transport/TransactionBasis.h"

namespace tq::quorvel::operations {

namespace {

// The end of an applied transaction, once its end point exists: the end point is closed, the
// configuration assemblies and then the command assemblies are released, and the refnum is
// freed. Runs on every path out of the delivery, an exception's included.
class TransactionEnd {
public:
    TransactionEnd(RefnumMap& registry, std::uint32_t refnum, transport::EndPointOwner& endPoint)
        : registry_(registry), refnum_(refnum), endPoint_(endPoint) {
        // Moving the lists out leaves the record in its slot, so the refnum stays taken and cannot
        // be handed out again before Finish.
        Transaction& record = registry.At(registry.Lookup(refnum));
        configurations_ = std::move(record.configurations);
        commands_ = std::move(record.commands);
    }
    ~TransactionEnd() { Finish(); }
    TransactionEnd(const TransactionEnd&) = delete;
    TransactionEnd& operator=(const TransactionEnd&) = delete;

    const PendingList& Configurations() const noexcept { return configurations_; }
    const PendingList& Commands() const noexcept { return commands_; }

    void Finish() noexcept {
        // Makes the destructor's call after an explicit Finish do nothing. The refnum freed last
        // is handed out first, so a second pass could otherwise remove a new transaction that had
        // just received the same number.
        if (finished_) {
            return;
        }
        finished_ = true;
        endPoint_.Close();
        configurations_ = PendingList();
        commands_ = PendingList();
        // Remove expects an open transaction, and an exception leaving this noexcept function
        // would terminate the process, so the refnum is tested first.
        if (registry_.Contains(refnum_)) {
            registry_.Remove(refnum_);
        }
    }

private:
    RefnumMap& registry_;
    std::uint32_t refnum_;
    // Belongs to ApplyTransaction, which declares it before this object, so it is still alive when
    // the destructor closes it.
    transport::EndPointOwner& endPoint_;
    PendingList configurations_;
    PendingList commands_;
    bool finished_ = false;
};

// Sends the command list, then deploys the configuration list, on the open end point. `hr` holds
// the last framework result: Open's, then each Deploy's. Each configuration is deployed on the
// revision its transaction read, or merged into the target's newest configuration
// (TransactionBasis.h); the results are collected after a deploy that answered exactly 0, or
// after Open when there is nothing to deploy.
Status DeliverPending(transport::Framework& framework, const pql::StringBase<pql::wchar>& target,
                      AssemblyHostEndPoint& endPoint, const TransactionEnd& pending, HRESULT& hr) {
    for (const PendingAssembly& entry : pending.Commands()) {
        const Status sent =
            transport::SendPassthroughCommand(framework, target.CStr(), entry.assembly.Get(), entry.command);
        if (sent != StatusOk) {
            return sent;
        }
    }
    Status result = StatusOk;
    for (const PendingAssembly& entry : pending.Configurations()) {
        transport::TransactionBasis basis(framework, entry);
        result = transport::DeployChecked(endPoint, target.CStr(), *entry.assembly.Get(), basis,
                                          transport::Collect::AfterZero, hr);
        if (result != StatusOk || hr < 0) {
            return result;
        }
    }
    if (pending.Configurations().IsEmpty() && hr == 0) {
        const char* from = transport::CollectResults(endPoint, result);
        if (result != StatusOk) {
            return transport::ResultsFailed(result, from, target.CStr(), nullptr);
        }
    }
    return result;
}

Status NoTransaction(std::uint32_t refnum) {
    return transport::Step(StatusInvalidRefnum, [&](transport::trace::Line& line) {
        line.Text("refnum ").Decimal(refnum).Text(" names no open transaction");
    });
}

}  // namespace

Status StartTransaction(RefnumMap& registry, const pql::wchar* target, std::uint32_t* refnum) {
    // Tested before Insert, so that no transaction is registered whose refnum the caller could
    // never learn.
    if (refnum == nullptr) {
        return StatusInvalidArgument;
    }
    try {
        *refnum = registry.Insert(Transaction{{}, {}, pql::StringBase<pql::wchar>(target)});
        return StatusOk;
    } catch (const std::exception&) {
        return StatusAssemblyFailure;
    }
}

Status CancelTransaction(RefnumMap& registry, std::uint32_t refnum) {
    std::uint32_t slot;
    try {
        slot = registry.Lookup(refnum);
    } catch (const pql::exception::InvalidRefnum&) {
        return NoTransaction(refnum);
    }
    // Must come before Remove, which discards the record and frees the slot that At needs in use.
    ReleaseAssemblies(registry.At(slot));
    registry.Remove(refnum);
    return StatusOk;
}

Status ApplyTransaction(transport::Framework& framework, RefnumMap& registry, std::uint32_t refnum) {
    const Status refused = Checks(framework).Loaded().Result();
    if (refused != StatusOk) {
        return refused;
    }
    pql::StringBase<pql::wchar> target;
    try {
        target = registry.At(registry.Lookup(refnum)).target;
    } catch (const pql::exception::InvalidRefnum&) {
        return NoTransaction(refnum);
    } catch (const std::exception& e) {
        return transport::Step(StatusUnexpected, [&](transport::trace::Line& line) {
            line.Text("the transaction could not be read: ").Quoted(e.what());
        });
    }
    // The configurations are deployed with the target's current deployed text: no other change
    // of this process may land between that and the deploy.
    const transport::TargetTurn turn(target.CStr());
    transport::EndPointOwner endPoint;
    const Status created = endPoint.Create(framework, target.CStr());
    if (created != StatusOk) {
        return created;
    }

    TransactionEnd end(registry, refnum, endPoint);
    Status result = StatusOk;
    HRESULT hr = transport::calls::Open(*endPoint);
    if (hr >= 0) {
        result = DeliverPending(framework, target, *endPoint, end, hr);
    } else {
        transport::Step(hr, [&](transport::trace::Line& line) {
            line.Text("the host end point for ").Quoted(target.CStr()).Text(" did not open: ");
            line.Code(static_cast<std::uint32_t>(hr));
        });
    }
    end.Finish();
    if (hr < 0 && result == StatusOk) {
        result = hr;
    }
    return result;
}

}  // namespace tq::quorvel::operations
