// What plan and apply print: a target's plan, its JSON object, the live lines of apply and its
// summary table.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "Fleet.h"
#include "Output.h"

namespace scanctl {

namespace {

// Held for the whole of a print and its flush, so that the lines of two worker threads never mix.
// It is not recursive: a function that holds it must not call LiveLine.
std::mutex outputLock;

// Carries its own newline, because PlanText appends it without the helper that ends the other
// lines.
const char* const SentNote = "  (forcing is sent at every apply: no export reads it back)\n";

std::string FixedLine(const FixedDifference& d) {
    return "! " + d.setting + " " + d.current + " \xE2\x86\x92 " + d.desired + ": cannot be set from here";
}

// "3 changes, 1 setting that cannot be set from here", or "in the desired state".
std::string Heading(const TargetPlan& plan) {
    std::string text;
    if (!plan.changes.empty()) text = Counted(plan.changes.size(), "change", "changes");
    if (!plan.fixed.empty()) {
        // The separator goes in only when changes were counted first. With no changes and two
        // fixed settings the text starts straight at "2 settings".
        text += (text.empty() ? "" : ", ") + Counted(plan.fixed.size(), "setting", "settings") +
                " that cannot be set from here";
    }
    // Forcing calls in `plan.sent` do not count here: a plan that holds nothing else is still
    // headed as in the desired state, and PlanText lists the calls below that heading.
    if (text.empty()) text = "in the desired state";
    return plan.configured ? text : text + " (it holds no configuration yet)";
}

std::string ChangeJson(const Change& c) {
    JsonObject json;
    json.Add("sign", std::string(1, c.sign)).Add("call", ExportOf(c)).Add("text", Printable(c.text));
    // Each kind of call adds only the fields it uses, so a reader of the JSON has to look at
    // "call" before it expects "code", "period" or "variable".
    switch (c.call) {
    case Change::Call::AddFault: AddFaultFields(json, c.fault); break;
    case Change::Call::RemoveFault: json.Add("code", static_cast<std::int64_t>(c.fault.Code)); break;
    case Change::Call::SetPeriod: json.Add("period", static_cast<std::int64_t>(c.period)); break;
    case Change::Call::EnableForcing: json.AddBool("enabled", c.enable); break;
    case Change::Call::ForceVariable:
        // The value is given as its bytes in hex, not interpreted by type. It can be empty, since
        // a variable may be released without one.
        json.Add("variable", Printable(c.variable))
            .AddBool("force", c.enable)
            .Add("value", HexBytes(c.value.data(), static_cast<std::uint32_t>(c.value.size())));
        break;
    }
    return json.Text();
}

// Keeps the order of the plan, which is also the order in which apply makes the calls.
std::string ChangesJson(const std::vector<Change>& changes) {
    std::vector<std::string> items;
    for (const Change& c : changes) items.push_back(ChangeJson(c));
    return JsonArray(items);
}

std::string FixedJson(const std::vector<FixedDifference>& fixed) {
    std::vector<std::string> items;
    for (const FixedDifference& d : fixed) {
        items.push_back(
            JsonObject().Add("setting", d.setting).Add("current", d.current).Add("desired", d.desired).Text());
    }
    return JsonArray(items);
}

// `inDesiredState` is the plan's; apply gives how the target ended instead.
void AddPlan(JsonObject& json, const TargetPlan& plan, bool inDesiredState) {
    json.AddBool("configured", plan.configured).AddBool("inDesiredState", inDesiredState);
    json.AddRaw("changes", ChangesJson(plan.changes));
    json.AddRaw("sentAtEveryApply", ChangesJson(plan.sent));
    json.AddRaw("cannotBeSet", FixedJson(plan.fixed));
}

const char* ResultWord(TargetState state) {
    switch (state) {
    case TargetState::NotStarted: return "not started";
    case TargetState::InDesiredState: return "in the desired state";
    case TargetState::Pending: return "changes pending";
    case TargetState::Done: return "done";
    case TargetState::Differs: return "differs";
    case TargetState::Failed: return "failed";
    case TargetState::Cancelled: return "cancelled";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so that a
    // compiler can warn when a new state is not given its word.
    return "";
}

// The status column of the summary: the status's name for a failure of the library.
std::string StatusColumn(const TargetOutcome& o) {
    if (o.state != TargetState::Failed) return ResultWord(o.state);
    // The failure came from an exception without a library status, such as a read-back that still
    // differs, so there is no name to show.
    if (!o.hasStatus) return "failed";
    const std::string name = StatusName(o.status);  // "StatusTargetFailure (-66305)", "0x80DE0106 (...)"
    // Cuts at the first space: "StatusTargetFailure (-66305)" becomes "StatusTargetFailure".
    // Without a space, find answers npos and the whole name stays.
    return name.substr(0, name.find(' '));
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// After a failed transaction: how much of it the read-back found on the target.
std::string WhatTook(const TargetOutcome& o) {
    // Without a read-back, or when only forcing was sent, there is nothing to count and the error
    // text stands alone.
    if (!o.verified || o.plan.changes.empty()) return {};
    const std::size_t planned = o.plan.changes.size();
    // The read-back may find more differences than were planned, and the cap keeps the unsigned
    // subtraction below from wrapping. With 4 planned, 1 left reads "3 of its 4 changes took"; 6
    // left are capped to 4 and read as none.
    const std::size_t left = std::min(o.after.changes.size(), planned);
    if (left == planned) return "; none of its changes took";
    return "; " + std::to_string(planned - left) + " of its " + std::to_string(planned) + " changes took";
}

}  // namespace

void LiveLine(const std::string& target, const std::string& text) {
    const std::lock_guard<std::mutex> hold(outputLock);
    std::printf("%s\n", Printable(target + ": " + text).c_str());
    // Flushed at once, so that progress shows while other targets still run, even when the output
    // goes to a pipe or a file.
    std::fflush(stdout);
}

void LiveLines(const TargetOutcome& o) {
    // One hold covers both lines, so the hint stays directly below the line it belongs to.
    const std::lock_guard<std::mutex> hold(outputLock);
    std::printf("%s\n", Printable(o.target + ": " + StateText(o)).c_str());
    if (!o.hint.empty()) std::printf("%s\n", Printable(o.target + ": hint: " + o.hint).c_str());
    std::fflush(stdout);
}

std::string StateText(const TargetOutcome& o) {
    const std::size_t sent = o.plan.sent.size();
    switch (o.state) {
    case TargetState::InDesiredState:
        return sent == 0 ? "in the desired state; nothing changed"
                         : "in the desired state; forcing sent (" + Counted(sent, "call", "calls") + ")";
    case TargetState::Done: return "done";
    case TargetState::Differs:
        return std::string(o.plan.changes.empty() ? "" : "done; ") +
               Counted((o.verified ? o.after : o.plan).fixed.size(), "setting still differs", "settings still differ") +
               " that cannot be set from here";
    case TargetState::Failed: return o.error + WhatTook(o);
    case TargetState::Cancelled: return "cancelled (interrupted): nothing of its transaction was delivered";
    default: return ResultWord(o.state);
    }
}

std::string PlanText(const TargetOutcome& o) {
    // The newline is added after Printable has handled the text, so it is not part of what
    // Printable gets.
    auto line = [](const std::string& text) { return Printable(text) + "\n"; };
    if (o.state == TargetState::NotStarted) return line(o.target + ": not read (interrupted)");
    // A target that failed has no plan to show here, so its error and hint replace the heading and
    // the lines.
    if (o.state == TargetState::Failed) {
        return line(o.target + ": " + o.error) + (o.hint.empty() ? "" : line(o.target + ": hint: " + o.hint));
    }
    std::string text = line(o.target + ": " + Heading(o.plan));
    for (const Change& c : o.plan.changes) text += line("  " + ChangeLine(c));
    for (const Change& c : o.plan.sent) text += line("  " + ChangeLine(c));
    if (!o.plan.sent.empty()) text += SentNote;
    for (const FixedDifference& d : o.plan.fixed) text += line("  " + FixedLine(d));
    return text;
}

std::string PlanJson(const TargetOutcome& o, bool applied) {
    JsonObject json;
    json.Add("target", Printable(o.target));
    if (o.state == TargetState::Failed && o.hasStatus) {
        json.Add("status", static_cast<std::int64_t>(o.status));
    } else if (o.state == TargetState::Failed) {
        json.AddNull("status");
    } else {
        json.Add("status", static_cast<std::int64_t>(0));
    }
    const bool ended = o.state == TargetState::Done || o.state == TargetState::InDesiredState;
    if (o.planned) AddPlan(json, o.plan, applied ? ended : o.plan.InDesiredState());
    if (o.state == TargetState::Failed) json.Add("error", Printable(o.error));
    if (!o.hint.empty()) json.Add("hint", Printable(o.hint));
    if (applied) {
        json.Add("result", ResultWord(o.state));
        if (!o.backup.empty()) json.Add("backup", Printable(o.backup));
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", o.seconds);
        json.AddRaw("seconds", seconds);
    }
    return json.Text();
}

namespace {

// "28 done, 2 failed (site3, site7)": each way of ending with its count, in the table's order of
// states; the names of the targets that did not get there.
std::string Tally(const std::vector<TargetOutcome>& outcomes) {
    const TargetState order[] = {TargetState::Done,   TargetState::InDesiredState, TargetState::Differs,
                                 TargetState::Failed, TargetState::Cancelled,      TargetState::NotStarted};
    std::string text;
    for (const TargetState state : order) {
        std::size_t n = 0;
        std::string names;
        for (const TargetOutcome& o : outcomes) {
            if (o.state != state) continue;
            ++n;
            names += (names.empty() ? "" : ", ") + o.target;
        }
        if (n == 0) continue;
        const bool named = state == TargetState::Failed || state == TargetState::Cancelled ||
                           state == TargetState::NotStarted || state == TargetState::Differs;
        const char* word = state != TargetState::Differs ? ResultWord(state) : n == 1 ? "differs" : "differ";
        text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + word + (named ? " (" + names + ")" : "");
    }
    return text;
}

}  // namespace

std::string SummaryText(const std::vector<TargetOutcome>& outcomes, double seconds) {
    Table table({"Target", "Changes", "Status", "Time"});
    std::size_t unchanged = 0;
    bool differs = false;
    for (const TargetOutcome& o : outcomes) {
        const std::size_t n = o.plan.changes.size();
        table.Row({Printable(o.target), o.planned ? std::to_string(n) : "-", StatusColumn(o), Seconds(o.seconds)});
        unchanged += o.state == TargetState::InDesiredState && o.plan.sent.empty() ? 1 : 0;
        differs = differs || o.state == TargetState::Differs;
    }
    std::string text = "\n" + table.Text();
    if (differs) text += "differs: settings that cannot be set from here still differ (plan lists them).\n";
    text += Printable(Counted(outcomes.size(), "target", "targets") + ": " + Tally(outcomes) + " in " +
                      Seconds(seconds) + ".") +
            "\n";
    if (unchanged == outcomes.size()) text += "Nothing changed: every target was in the desired state already.\n";
    return text;
}

}  // namespace scanctl
