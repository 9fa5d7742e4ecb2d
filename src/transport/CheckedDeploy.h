// Deployments of a configuration assembly that never replace a change they did not see.
//
// A document is made on what one revision of the target's configuration held (Revision.h). The
// deployed-text step before the deploy looks the target's current revision up; when the
// document was not made on it, the basis makes the document again on the target's newest
// configuration and the deploy carries that configuration's revision. When the target refuses
// the deploy and a second look finds that its revision moved on meanwhile (another process,
// or another machine, deployed first), the basis makes the document again and the deploy is
// tried again: at most MaxDeployTries deploys, with a pause before each retry that grows (10 ms
// before the second, 20 before the third, and so on: 100 ms in all), then StatusTargetFailure. A refusal while the
// revision stayed, or moved only by this very deploy, is the target's answer and is returned.
//
// A revision that moved only by this call's own earlier deploy (the deployed assembly holds this
// assembly's data byte for byte) counts as the one the document was made on: deploying the same
// data again changes nothing. The library reads no status of the target to decide: a target
// that keeps no revisions never refuses for one, and its deploys go through as they are.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"
#include "transport/DeploymentFramework.h"
#include "transport/Revision.h"
#include "transport/Status.h"

namespace tq::quorvel::transport {

constexpr std::uint32_t MaxDeployTries = 5;

// What a deploy's document was made on, and how it is made again.
class DeployBasis {
public:
    // Whether the revision found by the deployed-text step may be deployed over with the
    // assembly as it is. `deployed` is the target's deployed assembly (null when none is).
    virtual bool Accepts(const Revision& found, IylAssembly* deployed, IylAssembly& assembly) = 0;
    // Makes the assembly's document again on the target's newest configuration, read through
    // the end point for `target`. `revision` holds the revision last found and receives the one
    // the document is now made on. `done` set: nothing is left to deploy, and the status is the
    // call's.
    virtual Status Rebuild(AssemblyHostEndPoint& endPoint, const pql::wchar* target, IylAssembly& assembly,
                           Revision& revision, bool& done) = 0;

protected:
    DeployBasis() = default;
    ~DeployBasis() = default;
};

// A document that the target merges into what it holds without losing anything of it: only
// settings, no fault list. Any revision will do; a retry carries the newest one.
class AnyRevision final : public DeployBasis {
public:
    bool Accepts(const Revision&, IylAssembly*, IylAssembly&) override { return true; }
    Status Rebuild(AssemblyHostEndPoint&, const pql::wchar*, IylAssembly&, Revision&, bool& done) override {
        done = false;
        return StatusOk;
    }
};

// Whether the target's deployed assembly holds exactly the data of `assembly` (false when
// either cannot be read).
bool HoldsSameData(IylAssembly* deployed, IylAssembly& assembly);

// When results are collected after a deploy: after any Deploy that did not fail, or only after
// one that answered exactly 0 (a transaction's rule).
enum class Collect { AfterDeploy, AfterZero };

// On an open end point for `target` (as the trace names it): the deployed-text step (the
// assembly's name, then the deployed assembly of that name and its text, as SyncDeployedText),
// Deploy with mode 2 and the results, retried as above. An assembly not named as the
// configuration assembly is deployed as it is, once. `hr` receives the last Deploy's result.
// Answers the negative result of FindDeployed or Deploy, a status of the basis,
// StatusTargetFailure when the revision kept moving, else the collected status.
Status DeployChecked(AssemblyHostEndPoint& endPoint, const pql::wchar* target, IylAssembly& assembly,
                     DeployBasis& basis, Collect collect, HRESULT& hr);

}  // namespace tq::quorvel::transport
