// Statuses by name: the library's own (the header's table), those of the stand-in controllers
// (as the loaded stand-in names them), and any other value as the deployment framework or the
// target reported it; and the hint lines that say what to do about a status.
#include <cstdio>
#include <cstring>

#include "Commands.h"
#include "Framework.h"
#include "ScanCtl.h"

namespace scanctl {

namespace {

std::string Hex(qv_status status) {
    char buffer[16];
    // Going through 32 unsigned bits keeps a negative status at eight digits: -66305 prints as
    // 0xFFFEFCFF.
    std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(static_cast<std::uint32_t>(status)));
    return buffer;
}

// Starts with a space because the target's name is put directly in front of it.
const char* const NoConfigurationHint =
    " holds no configuration yet: a change such as 'period set' or 'fault add' deploys one";

std::string StoreHint() {
    const std::string store = StoreFolder();
    return "the stand-in keeps each controller in a file of the folder that QUORVEL_SIM_STORE names (" +
           (store.empty() ? std::string("not set") : store) +
           "): the folder must exist and be writable, and a target name of 60 characters or more is too long "
           "for a file name";
}

}  // namespace

const char* KnownStatusName(qv_status status) {
// The header's list expands to one comparison per entry, so a status added to that list gets its
// name here with no further edit.
#define QV_STATUS_NAME(code, text) \
    if (status == (code)) return text;
    QV_STATUS_LIST(QV_STATUS_NAME)
#undef QV_STATUS_NAME
    return nullptr;
}

std::string StatusName(qv_status status) {
    if (const char* name = KnownStatusName(status)) return std::string(name) + " (" + std::to_string(status) + ")";
    StandInStatus standIn;
    if (FindStandIn(status, standIn)) {
        return std::string(standIn.name) + " (" + Hex(status) +
               "), reported by the stand-in controller: " + standIn.meaning;
    }
    return Hex(status) + " (" + std::to_string(status) + "), reported by the deployment framework or the target";
}

std::string StatusHint(const Context& context, qv_status status) { return StatusHintFor(context.target, status); }

std::string StatusHintFor(const std::string& target, qv_status status) {
    switch (status) {
    case QV_STATUS_NOT_ON_TARGET: {
        std::string hint = target + NoConfigurationHint;
        if (IsStandIn() && StoreFolder().empty()) {
            hint +=
                "; the stand-in keeps its controllers in each process alone unless QUORVEL_SIM_STORE names a "
                "folder for them";
        }
        return hint;
    }
    case QV_STATUS_TARGET_FAILURE:
        return "a call of the deployment framework to " + target +
               " failed: the name may be wrong or the controller out of reach; --trace FILE (or -v) shows which "
               "call failed and what it returned";
    case QV_STATUS_FRAMEWORK_NOT_LOADED:
    case QV_STATUS_FRAMEWORK_INCOMPLETE: return FrameworkHint(status);
    default: {
        StandInStatus standIn;
        const bool unreadable =
            FindStandIn(status, standIn) && std::strcmp(standIn.name, "SimStatusStoreUnreadable") == 0;
        return unreadable ? StoreHint() : std::string();
    }
    }
}

// The first part of the not-on-target hint alone, for callers that have no status to explain.
std::string NoConfigurationNote(const std::string& target) { return target + NoConfigurationHint; }

}  // namespace scanctl
