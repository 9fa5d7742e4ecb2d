#include "transport/CheckedDeploy.h"

#include <cstring>

#include "foundation/ComPtr.h"
#include "foundation/TaskMemory.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"
#include "transport/FrameworkCalls.h"
#include "transport/TraceSteps.h"

namespace tq::quorvel::transport {

namespace {

constexpr DWORD PauseStepMilliseconds = 10;

// The target's deployed assembly of that name and its revision (none when it holds none).
struct Found {
    pql::ComPtr<IylAssembly> deployed;
    Revision revision;
};

// The end point and its target, as the trace names it.
struct Reached {
    AssemblyHostEndPoint& endPoint;
    const pql::wchar* target;
};

const pql::wchar* Text(BSTR text) { return reinterpret_cast<const pql::wchar*>(text); }

// FindDeployed and the deployed text: the negative result of FindDeployed, else 0. `decides`:
// a failure is the call's status (and has its trace line).
Status Look(const Reached& reached, BSTR name, Found& found, bool decides = true) {
    const HRESULT hr = calls::FindDeployed(reached.endPoint, name, found.deployed.Put());
    if (hr < 0 && !decides) {
        return hr;
    }
    if (hr < 0) {
        return LookupFailed(hr, Text(name), reached.target);
    }
    if (hr == 0 && found.deployed) {
        found.revision = Revision::Of(*found.deployed);
    } else {
        found.deployed.Reset();
    }
    return StatusOk;
}

// Another deploy came first: the revision is not the one deployed with, and the deployed
// assembly is not this call's own.
bool Moved(const Found& found, const Revision& deployedWith, IylAssembly& assembly) {
    return found.revision != deployedWith && !HoldsSameData(found.deployed.Get(), assembly);
}

void TraceRebuild() {
    if (trace::Enabled(trace::Level::Calls)) {
        trace::Line line;
        line.Text(
            "  ~ the target's configuration is not the one the document was made on: made again on its newest one");
        line.Write();
    }
}

void TraceRetry(std::uint32_t tries) {
    if (trace::Enabled(trace::Level::Calls)) {
        trace::Line line;
        line.Text("  ~ the target's configuration moved on meanwhile: made again on its newest one, deploy ")
            .Decimal(tries + 1)
            .Text(" of ")
            .Decimal(MaxDeployTries);
        line.Write();
    }
}

// Gives the assembly the revision to deploy with; an assembly that was given one before gets
// the empty text when there is none now.
void GiveRevision(IylAssembly& assembly, const Revision& revision, bool& given) {
    if (revision.Present() || given) {
        calls::SetDeployedText(assembly, revision.Text());
        given = true;
    }
}

// Deploy of the assembly named `name`, then the results when `collect` asks for them: `from`
// receives the call that reported a non-zero status (CollectResults), which has no trace line
// yet. A failing Deploy is the framework call's own failure: the target answers in the results.
// `tries` numbers a deploy made again after another deploy came first (2 and on), as the trace
// tells it; 0 for the first.
Status DeployOnce(const Reached& reached, IylAssembly& assembly, BSTR name, Collect collect, std::uint32_t tries,
                  HRESULT& hr, const char*& from) {
    hr = calls::Deploy(reached.endPoint, &assembly, DeployMode);
    if (hr < 0) {
        return Step(hr, [&](trace::Line& line) {
            line.Text("the framework's Deploy of ").Quoted(Text(name)).Text(" to ").Quoted(reached.target);
            line.Text(" (mode ").Decimal(DeployMode);
            if (tries > 0) {
                line.Text(", deploy ").Decimal(tries).Text(" of ").Decimal(MaxDeployTries);
            }
            line.Text(") failed: ").Code(static_cast<std::uint32_t>(hr));
        });
    }
    Status result = StatusOk;
    if (collect == Collect::AfterDeploy || hr == 0) {
        from = CollectResults(reached.endPoint, result);
    }
    return result;
}

}  // namespace

bool HoldsSameData(IylAssembly* deployed, IylAssembly& assembly) {
    if (deployed == nullptr) {
        return false;
    }
    pql::TaskMemoryBlock theirs;
    pql::TaskMemoryBlock ours;
    std::uint32_t theirSize = 0;
    std::uint32_t ourSize = 0;
    if (calls::GetData(*deployed, theirs.Put(), &theirSize) < 0 || calls::GetData(assembly, ours.Put(), &ourSize) < 0) {
        return false;
    }
    return theirSize == ourSize && (ourSize == 0 || std::memcmp(theirs.Get(), ours.Get(), ourSize) == 0);
}

Status DeployChecked(AssemblyHostEndPoint& endPoint, const pql::wchar* target, IylAssembly& assembly,
                     DeployBasis& basis, Collect collect, HRESULT& hr) {
    const Reached reached{endPoint, target};
    pql::UniqueSysString name;
    calls::GetName(assembly, name.Put());
    const char* from = nullptr;
    if (!ConfigurationAssemblyName().EqualsNoCase(Text(name.Get()))) {
        const Status result = DeployOnce(reached, assembly, name.Get(), collect, 0, hr, from);
        return result != StatusOk && hr >= 0 ? ResultsFailed(result, from, target, Text(name.Get())) : result;
    }
    Found found;
    Status status = Look(reached, name.Get(), found);
    if (status != StatusOk) {
        return status;
    }
    Revision revision = std::move(found.revision);
    bool done = false;
    if (!basis.Accepts(revision, found.deployed.Get(), assembly)) {
        TraceRebuild();
        status = basis.Rebuild(endPoint, target, assembly, revision, done);
        if (status != StatusOk || done) {
            return status;
        }
    }
    bool given = false;
    for (std::uint32_t tries = 1;; ++tries) {
        GiveRevision(assembly, revision, given);
        const Status result = DeployOnce(reached, assembly, name.Get(), collect, tries > 1 ? tries : 0, hr, from);
        if (result == StatusOk || hr < 0) {
            return result;
        }
        Found again;
        if (Look(reached, name.Get(), again, false) != StatusOk || !Moved(again, revision, assembly)) {
            return ResultsFailed(result, from, target, Text(name.Get()));
        }
        if (tries == MaxDeployTries) {
            return Step(StatusTargetFailure, [&](trace::Line& line) {
                line.Text("the configuration of ").Quoted(target).Text(" kept changing: ");
                line.Decimal(MaxDeployTries).Text(" deploys were refused, each after another deploy came first");
            });
        }
        TraceRetry(tries);
        Sleep(PauseStepMilliseconds * tries);
        revision = std::move(again.revision);
        status = basis.Rebuild(endPoint, target, assembly, revision, done);
        if (status != StatusOk || done) {
            return status;
        }
    }
}

}  // namespace tq::quorvel::transport
