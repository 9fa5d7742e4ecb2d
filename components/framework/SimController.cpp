/*
 * Decides what deploys, sends and lock requests do to a simulated controller's state, answering 0
 * or a status. DeployTo and SendTo check first and write afterwards, so a refused call leaves the
 * Controller as it was. `changed` is set to true here but never back to false, so a caller passes
 * it in as false. The lock ties calls together: LockRequest stores a holder, and SendTo compares
 * later conversations with it. Deploys are tied by the revision text that the deploy before left
 * behind.
 */
#include "SimController.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace tq::sim {

namespace {

// Type identifier of utility assemblies, as the GUID structure lies in memory.
const std::uint8_t UtilityType[16] = {0x99, 0xDE, 0x03, 0x2C, 0x36, 0x3D, 0xCC, 0x4E,
                                      0xB1, 0xDB, 0xB8, 0xA9, 0x49, 0xD3, 0xCD, 0x28};

constexpr std::int32_t CommandClearAllFaults = 6;
// SendTo tests 7 to 11 as one range to find the commands that need the lock, so renumbering one of
// them changes that rule; 6 and 12 lie outside it.
constexpr std::int32_t CommandUpdatePublished = 7;
constexpr std::int32_t CommandScanMode = 8;
constexpr std::int32_t CommandForceVariables = 9;
constexpr std::int32_t CommandEnableForcing = 10;   // a lock request on a utility assembly
constexpr std::int32_t CommandClearAllForces = 11;  // a lock release on a utility assembly
constexpr std::int32_t CommandClearFault = 12;

// The checksum rule of the document: the reflected CRC-32 register from 0, not inverted at
// either end. zlib inverts on entry and exit, so it is given the inverted start and its
// answer inverted again.
std::uint32_t DocumentChecksum(const Bytes& data) {
    const uLong crc = crc32(0xFFFFFFFFuL, data.empty() ? Z_NULL : data.data(), static_cast<uInt>(data.size()));
    // For a single zero byte the register stays 0, zlib answers 0xFFFFFFFF, and the inversion here
    // gives 0 again.
    return ~static_cast<std::uint32_t>(crc) & 0xFFFFFFFFu;
}

std::u16string DecimalText(std::uint32_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

std::u16string RevisionText(std::uint32_t revision) { return u"revision " + DecimalText(revision); }

// The holder is kept as the bytes a request carried, not as a GUID, so the conversation is
// compared in the form NetworkBytes gives.
bool HoldsLock(const Controller& c, const GUID& conversation) {
    return c.locked && c.lockHolder == NetworkBytes(conversation);
}

bool IsNullConversation(const GUID& conversation) {
    const GUID null = {};
    return std::memcmp(&conversation, &null, sizeof(GUID)) == 0;
}

// Whether a command that needs the lock may run: under the granted identifier; the forcing
// commands (9, 10) also with the null conversation while no conversation holds the lock, as a
// transaction sends them. The status refusing it, else 0.
std::int32_t LockCheck(const Controller& c, std::int32_t command, const GUID& conversation) {
    if (HoldsLock(c, conversation)) {
        return 0;
    }
    const bool forcing = command == CommandForceVariables || command == CommandEnableForcing;
    if (forcing && IsNullConversation(conversation)) {
        // Command 9 with the null conversation passes while the lock is free and gets
        // SimStatusLocked while it is held. Command 8 does not enter this branch and gets
        // SimStatusNotLocked.
        return c.locked ? SimStatusLocked : 0;
    }
    return SimStatusNotLocked;
}

std::int32_t LockRequest(Controller& c, const TargetSettings& s, const AssemblyView& a, const GUID& conversation,
                         Bytes& reply, bool& hasReply, bool& changed) {
    if (a.data.size() != 16) {
        return SimStatusBadLockRequest;
    }
    if (s.refuse) {
        return s.refuseStatus;
    }
    // The present holder may ask again; the lock then moves to the identifier in the new request's
    // data.
    if (c.locked && c.lockHolder != NetworkBytes(conversation)) {
        return SimStatusLocked;
    }
    c.locked = true;
    // The holder is the identifier in the data, not the conversation the request came under. With
    // a 16-byte grantOther that identifier is stored and replied instead, so the one asked for
    // does not hold the lock.
    c.lockHolder = s.grantOther.size() == 16 ? s.grantOther : a.data;
    changed = true;
    reply = c.lockHolder;
    // Only the reply is cut, while c.lockHolder keeps its 16 bytes: a shortReply of 4 sends the
    // first 4, a negative one leaves the reply whole.
    if (s.shortReply >= 0 && s.shortReply < 16) {
        reply.resize(static_cast<std::size_t>(s.shortReply));
    }
    hasReply = true;
    return 0;
}

std::int32_t LockRelease(Controller& c, const AssemblyView& a, const GUID& conversation, bool& changed) {
    if (a.data.size() != 16) {
        return SimStatusBadLockRequest;
    }
    // The data had to be 16 bytes long, but its content is not compared; the conversation alone
    // decides who may release.
    if (!HoldsLock(c, conversation)) {
        return SimStatusNotLocked;
    }
    c.locked = false;
    c.lockHolder.clear();
    changed = true;
    return 0;
}

// The document a command carries; no data reads as an empty change.
bool CommandDocument(const AssemblyView& a, Configuration& change) {
    return a.data.empty() || ParseDocument(a.data, change);
}

// Keeps at most one entry per name by removing the old one before adding the new, so a later
// duplicate in the same change wins. A variable that is not enabled only loses its force. Forcing
// A again in [A, B] gives [B, A], which shifts the indexes.
void ForceVariables(Controller& c, const Configuration& change) {
    for (const SimVariable& v : change.variables) {
        auto same = [&](const SimVariable& f) { return SameName(f.name, v.name); };
        c.forced.erase(std::remove_if(c.forced.begin(), c.forced.end(), same), c.forced.end());
        if (v.enabled) {
            c.forced.push_back(v);
        }
    }
}

}  // namespace

const std::u16string& ConfigurationAssemblyName() {
    static const std::u16string name = u"{D532FE0C-786E-4EFA-BE34-0CC1692B653A}";
    return name;
}

std::u16string ChecksumText(const Bytes& data) { return DecimalText(DocumentChecksum(data)); }

bool IsUtilityType(const Bytes& typeId) {
    // The size test comes first because std::equal runs over typeId's length: a longer one would
    // read past UtilityType, and an empty one would match.
    return typeId.size() == 16 && std::equal(typeId.begin(), typeId.end(), UtilityType);
}

const DeployedAssembly* FindDeployedIn(const Controller& c, const std::u16string& name) {
    for (const DeployedAssembly& d : c.deployed) {
        if (SameName(d.name, name)) {
            return &d;
        }
    }
    return nullptr;
}

std::int32_t DeployTo(Controller& c, const AssemblyView& a, std::int32_t mode, bool& changed) {
    if (mode != 2) {
        return SimStatusBadDeployMode;
    }
    // Compared as text, so the right number written with leading zeros is refused too.
    if (a.checksumText != ChecksumText(a.data)) {
        return SimStatusBadChecksum;
    }
    Configuration change;
    if (!ParseDocument(a.data, change)) {
        return SimStatusMalformedDocument;
    }
    DeployedAssembly* current = const_cast<DeployedAssembly*>(FindDeployedIn(c, a.name));
    // A redeploy must carry the text the last deploy of this name left. After "revision 5" is
    // stored, a caller still holding "revision 4" is refused; a first deploy is not checked.
    if (current != nullptr && current->deployedText != a.deployedText) {
        return SimStatusStaleRevision;
    }
    if (current == nullptr) {
        c.deployed.push_back(DeployedAssembly());
        current = &c.deployed.back();
    }
    current->name = a.name;
    current->typeId = a.typeId;
    current->data = a.data;
    // The counter belongs to the controller, not to the assembly, so deploying two assemblies in
    // turn gives "revision 1" and "revision 2".
    current->deployedText = RevisionText(++c.revision);
    if (SameName(a.name, ConfigurationAssemblyName())) {
        MergeConfiguration(change, c.configuration);
    }
    changed = true;
    return 0;
}

std::int32_t SendTo(Controller& c, const TargetSettings& s, const AssemblyView& a, std::int32_t command,
                    const GUID& conversation, Bytes& reply, bool& hasReply, bool& changed) {
    if (IsUtilityType(a.typeId)) {
        if (command == CommandEnableForcing) {
            return LockRequest(c, s, a, conversation, reply, hasReply, changed);
        }
        if (command == CommandClearAllForces) {
            return LockRelease(c, a, conversation, changed);
        }
        // Other commands on a utility assembly are accepted without effect, and their data is not
        // parsed.
        return 0;
    }
    const bool needsLock = command >= CommandUpdatePublished && command <= CommandClearAllForces;
    if (needsLock) {
        // Checked before the document is parsed, so a sender without the lock gets the lock status
        // even when its data is malformed.
        const std::int32_t lockStatus = LockCheck(c, command, conversation);
        if (lockStatus != 0) {
            return lockStatus;
        }
    }
    Configuration change;
    if (!CommandDocument(a, change)) {
        return SimStatusMalformedDocument;
    }
    switch (command) {
    case CommandClearAllFaults: c.faults.clear(); break;
    case CommandUpdatePublished: c.publishedUpdates++; break;
    case CommandScanMode:
        if (change.ioScanMode.present) {
            c.scanMode = static_cast<std::int32_t>(change.ioScanMode.value);
        }
        break;
    case CommandForceVariables: ForceVariables(c, change); break;
    case CommandEnableForcing:
        if (change.forcingEnabled.present) {
            c.forcingEnabled = change.forcingEnabled.value;
        }
        break;
    case CommandClearAllForces: c.forced.clear(); break;
    case CommandClearFault:
        if (change.faultToClear.present) {
            // Removes each fault with this code, not just the first; a code that is not there
            // changes nothing.
            c.faults.erase(std::remove(c.faults.begin(), c.faults.end(), change.faultToClear.value), c.faults.end());
        }
        break;
    default: return 0;  // other commands are journaled and accepted
    }
    // Also reached when the document lacked the field its command looks for; commands outside the
    // list have returned before, so they leave `changed` alone.
    changed = true;
    return 0;
}

}  // namespace tq::sim
