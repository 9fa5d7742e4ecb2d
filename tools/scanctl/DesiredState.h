// A CEConfig document as the desired state of a controller: what differs between it and the
// controller's configuration, as the export calls that would make the controller match, in the
// order in which they would be made.
//
// What the document holds falls into three kinds:
//   compared  the fault configurations (when the document has a list) and CPUBasePeriod: read
//             back from the controller's configuration and changed through a transaction;
//   sent      ForcingEnabled and the forced variables: the exports set them, but no export
//             reads them back, so they are sent at every apply and never count as a difference;
//   fixed     every other setting: no export changes it, so a difference is reported as one that
//             cannot be set from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/CEConfigData.h"

namespace scanctl {

// One export call of a plan.
struct Change {
    enum class Call { AddFault, RemoveFault, SetPeriod, ForceVariable, EnableForcing };
    Change(Call c, char s, std::string t) : call(c), sign(s), text(std::move(t)) {}
    Call call;
    char sign;                   // '+' added, '-' removed, '~' changed, '>' sent at every apply
    std::string text;            // "fault 17 (level 2, threshold 3, sample time 100, after level 1)"
    tq::pql::ConfFault fault{};  // AddFault; RemoveFault takes its Code
    std::uint32_t period = 0;    // SetPeriod
    bool enable = false;         // EnableForcing; ForceVariable: force (else release)
    std::string variable;        // ForceVariable: the path, UTF-8
    std::vector<std::uint8_t> value;
};

// A setting that differs and that no export can change.
struct FixedDifference {
    std::string setting;  // "NetVarPublishingPeriod"
    std::string current;  // "100", or "(not set)"
    std::string desired;
};

struct TargetPlan {
    bool configured = true;              // the controller holds a configuration
    std::vector<Change> changes;         // compared settings that differ, in call order
    std::vector<Change> sent;            // forcing, in call order
    std::vector<FixedDifference> fixed;  // settings that cannot be set from here

    // Nothing that can be read back differs.
    bool InDesiredState() const { return changes.empty() && fixed.empty(); }
};

// The plan that brings `current` (an empty document for a controller without configuration)
// to `desired`. Faults come first, then the period (the order a plan is read in; the apply keeps
// the transaction's changes in whatever order they come); the forced variables come before
// ForcingEnabled, so that the transaction delivers them as a command of their own. Settings
// named in `ignored` (and "FaultConfigurations" for the faults) are left out.
TargetPlan PlanChanges(const tq::pql::CEConfigData& desired, const tq::pql::CEConfigData& current, bool configured,
                       const std::vector<std::string>& ignored = {});

// "+ fault 17 (...)" and the like: the change's line of a plan.
std::string ChangeLine(const Change& change);
// The export that makes the change ("_AddOneConfigurableFaultW").
const char* ExportOf(const Change& change);

}  // namespace scanctl
