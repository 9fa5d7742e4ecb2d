// The plan of a desired document against a controller's configuration (quorvel_host.h).
#include <algorithm>

#include "config/DocumentSettings.h"
#include "host/DocumentData.h"
#include "host/HostText.h"

namespace tq::quorvel::host {

namespace {

using pql::CEConfigData;

// The host's record of a fault configuration from the document's (one layout).
ConfFault Record(const pql::ConfFault& f) {
    return ConfFault{f.Code, f.Level, f.FailureThreshold, f.SampleTime, f.AfterLevel};
}

const char* const Arrow = " \xE2\x86\x92 ";  // " → "
const char* const NotSet = "(not set)";

std::string FaultFields(const pql::ConfFault& f) {
    return "level " + std::to_string(f.Level) + ", threshold " + std::to_string(f.FailureThreshold) + ", sample time " +
           std::to_string(f.SampleTime) + ", after level " + std::to_string(f.AfterLevel);
}

// "level 1 → 2, threshold 5 → 6": the fields that differ.
std::string FaultDifferences(const pql::ConfFault& from, const pql::ConfFault& to) {
    std::string text;
    auto field = [&text](const char* name, std::int64_t a, std::int64_t b) {
        if (a == b) return;
        text += (text.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(a) + Arrow + std::to_string(b);
    };
    field("level", from.Level, to.Level);
    field("threshold", from.FailureThreshold, to.FailureThreshold);
    field("sample time", from.SampleTime, to.SampleTime);
    field("after level", from.AfterLevel, to.AfterLevel);
    return text;
}

const pql::ConfFault* FindCode(const pql::ConfFaultList& list, std::int32_t code) {
    for (const pql::ConfFault& f : list) {
        if (f.Code == code) return &f;
    }
    return nullptr;
}

Change FaultChange(Change::Call call, char sign, const pql::ConfFault& fault, const std::string& text) {
    Change change(call, sign, text);
    change.fault = Record(fault);
    return change;
}

// Faults of the desired list that are missing or differ, in its order; then those that the
// controller has beyond it, in the controller's order. Nothing when the document has no list.
void PlanFaults(const CEConfigData& desired, const CEConfigData& current, std::vector<Change>& changes) {
    pql::ConfFaultList wanted, held;
    if (desired.GetFaultConfigurations(&wanted) != S_OK) return;
    current.GetFaultConfigurations(&held);
    for (const pql::ConfFault& f : wanted) {
        const pql::ConfFault* now = FindCode(held, f.Code);
        const std::string code = "fault " + std::to_string(f.Code);
        if (now == nullptr) {
            changes.push_back(FaultChange(Change::Call::AddFault, '+', f, code + " (" + FaultFields(f) + ")"));
        } else if (const std::string differs = FaultDifferences(*now, f); !differs.empty()) {
            changes.push_back(FaultChange(Change::Call::AddFault, '~', f, code + ": " + differs));
        }
    }
    for (const pql::ConfFault& f : held) {
        if (FindCode(wanted, f.Code) == nullptr) {
            changes.push_back(FaultChange(Change::Call::RemoveFault, '-', f, "fault " + std::to_string(f.Code)));
        }
    }
}

void PlanPeriod(const CEConfigData& desired, const CEConfigData& current, std::vector<Change>& changes) {
    std::uint32_t wanted = 0, held = 0;
    if (desired.GetCPUBasePeriod(&wanted) != S_OK) return;
    const bool present = current.GetCPUBasePeriod(&held) == S_OK;
    if (present && held == wanted) return;
    Change change{Change::Call::SetPeriod, '~',
                  "period " + (present ? std::to_string(held) : std::string(NotSet)) + Arrow + std::to_string(wanted)};
    change.period = wanted;
    changes.push_back(change);
}

// The forced variables, then ForcingEnabled when `enabling` (not ignored).
void PlanForcing(const CEConfigData& desired, bool enabling, std::vector<Change>& sent) {
    for (std::uint32_t i = 0; i < desired.ForcedVariableCount(); ++i) {
        const pql::ForcedVariable& v = desired.ForcedVariableAt(i);
        Change change(Change::Call::ForceVariable, '>', "");
        change.variable = Narrow(std::wstring(reinterpret_cast<const wchar_t*>(v.name.CStr()), v.name.Size()));
        change.enable = v.enabled;
        change.value.assign(v.value.Data(), v.value.Data() + v.value.Size());
        const std::string hex = HexBytes(v.value.Data(), v.value.Size());
        change.text = v.enabled ? "force " + change.variable + " to " + hex
                                : "release " + change.variable + (hex.empty() ? "" : " with " + hex);
        sent.push_back(change);
    }
    bool enable = false;
    if (enabling && desired.GetForcingEnabled(&enable) == S_OK) {
        Change change(Change::Call::EnableForcing, '>', enable ? "forcing on" : "forcing off");
        change.enable = enable;
        sent.push_back(change);
    }
}

std::string ValueText(bool value) { return value ? "True" : "False"; }
std::string ValueText(std::uint32_t value) { return std::to_string(value); }
std::string ValueText(std::int32_t value) { return std::to_string(value); }

// A setting that no export changes, when the document holds it and the controller differs.
template <class T>
void PlanFixed(const char* name, const CEConfigData& desired, const CEConfigData& current,
               HRESULT (CEConfigData::*getter)(T*) const, std::vector<FixedDifference>& fixed) {
    T wanted{}, held{};
    if ((desired.*getter)(&wanted) != S_OK) return;
    const bool present = (current.*getter)(&held) == S_OK;
    if (present && held == wanted) return;
    fixed.push_back(FixedDifference{name, present ? ValueText(held) : NotSet, ValueText(wanted)});
}

// The rows that an export sets: compared (the period) or sent (forcing).
constexpr bool IsSettable(pql::SettingId id) {
    return id == pql::SettingId::CPUBasePeriod || id == pql::SettingId::ForcingEnabled;
}

TargetPlan Plan(const CEConfigData& desired, const CEConfigData& current, bool configured,
                const std::vector<std::string>& ignored) {
    auto kept = [&ignored](const char* name) {
        return std::find(ignored.begin(), ignored.end(), name) == ignored.end();
    };
    TargetPlan plan;
    plan.configured = configured;
    if (kept("FaultConfigurations")) PlanFaults(desired, current, plan.changes);
    if (kept("CPUBasePeriod")) PlanPeriod(desired, current, plan.changes);
    PlanForcing(desired, kept("ForcingEnabled"), plan.sent);
#define QV_PLAN_FIXED(Name, Type, Code, Reading, Place, Getter, ...) \
    if (!IsSettable(pql::SettingId::Name) && kept(#Name))            \
        PlanFixed<Type>(#Name, desired, current, &CEConfigData::Getter, plan.fixed);
    QV_DOCUMENT_SETTINGS(QV_PLAN_FIXED)
#undef QV_PLAN_FIXED
    return plan;
}

}  // namespace

TargetPlan PlanChanges(const Document& desired, const Document& current, bool configured,
                       const std::vector<std::string>& ignored) {
    return Plan(desired.Held().document, current.Held().document, configured, ignored);
}

std::string ChangeLine(const Change& change) { return std::string(1, change.sign) + " " + change.text; }

const char* ExportOf(const Change& change) {
    switch (change.call) {
    case Change::Call::AddFault: return "_AddOneConfigurableFaultW";
    case Change::Call::RemoveFault: return "_ClearOneConfigurableFaultW";
    case Change::Call::SetPeriod: return "_SetIOScanPeriodW";
    case Change::Call::ForceVariable: return "_ForceVariableW";
    case Change::Call::EnableForcing: return "_EnableForcingW";
    }
    return "";
}

std::string HexBytes(const std::uint8_t* data, std::uint32_t size) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint32_t i = 0; i < size; ++i) {
        text += Digits[data[i] >> 4];
        text += Digits[data[i] & 0xF];
    }
    return text;
}

}  // namespace tq::quorvel::host
