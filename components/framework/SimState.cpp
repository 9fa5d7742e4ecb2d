// Map: the state's lock, text helpers, injections, target settings, controllers in memory and
// in the store, reset.
#include "SimState.h"

#include <map>
#include <memory>

#include "SimStore.h"

namespace tq::sim {

// Atomics of their own rather than fields of MemoryState, because Counted changes them without
// taking a StateGuard.
std::atomic<std::int32_t> LiveObjects{0};
std::atomic<std::int32_t> References{0};

namespace {

// The injections, the settings and the table of controllers are guarded by one lock, held only
// to read or change them; each controller has a lock of its own (ControllerSlot, StoreLock).
// A critical section made when the module loads and deleted when it unloads: once contended it
// owns a kernel object, which goes with it, so that loading and unloading the module again and
// again leaves no handle behind.
struct StateLock {
    // Recursive for its owning thread, so a callback run under a StateGuard, such as `work` or
    // `change`, may call functions here that take another one.
    CRITICAL_SECTION section;
    StateLock() { InitializeCriticalSection(&section); }
    ~StateLock() { DeleteCriticalSection(&section); }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
};
StateLock stateLock;

// `remaining` counts down the calls still to come, the failing one included: 1 hits the next call
// of that name.
struct Injection {
    std::string call;
    std::int32_t remaining;
    Injected kind;
    std::int32_t value;
};

struct SizeExcess {
    std::string call;
    std::int32_t remaining;
    std::uint32_t extra;
};

// One controller of this process: its lock, held through each call on it (a critical section,
// as the state's lock is), and, without a store, the controller itself. Shared, so that a call
// in progress keeps its slot alive when a reset forgets it.
struct ControllerSlot {
    CRITICAL_SECTION section;
    Controller controller;
    ControllerSlot() { InitializeCriticalSection(&section); }
    ~ControllerSlot() { DeleteCriticalSection(&section); }
    ControllerSlot(const ControllerSlot&) = delete;
    ControllerSlot& operator=(const ControllerSlot&) = delete;
};

class SlotGuard {
public:
    explicit SlotGuard(ControllerSlot& slot) : slot_(slot) { EnterCriticalSection(&slot_.section); }
    ~SlotGuard() { LeaveCriticalSection(&slot_.section); }
    SlotGuard(const SlotGuard&) = delete;
    SlotGuard& operator=(const SlotGuard&) = delete;

private:
    ControllerSlot& slot_;
};

struct MemoryState {
    std::vector<Injection> injections;
    std::vector<SizeExcess> sizeExcesses;
    std::map<std::u16string, TargetSettings> settings;
    std::map<std::u16string, std::shared_ptr<ControllerSlot>> controllers;
};

// Built at first use. The reference is to shared data, so a caller must hold a StateGuard for as
// long as it uses it.
MemoryState& Memory() {
    static MemoryState state;
    return state;
}

// Writes each UTF-16 unit of the key as four hex digits, high digit first, so that characters a
// file name cannot hold never reach the path. "plc" becomes "PLC" and then
// 0050004C0043.controller.
std::wstring ControllerFile(const std::wstring& folder, const std::u16string& target) {
    static const wchar_t Hex[] = L"0123456789ABCDEF";
    std::wstring name = folder;
    for (char16_t c : TargetKey(target)) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            name += Hex[(c >> shift) & 0xF];
        }
    }
    return name + L".controller";
}

}  // namespace

// Every map access and file name goes through this key, so "plc" and "PLC" share one controller
// and one set of settings. The empty name is a key like others.
std::u16string TargetKey(const std::u16string& target) {
    std::u16string key = target;
    if (!key.empty()) {
        CharUpperBuffW(reinterpret_cast<wchar_t*>(&key[0]), static_cast<DWORD>(key.size()));
    }
    return key;
}

StateGuard::StateGuard() { EnterCriticalSection(&stateLock.section); }

StateGuard::~StateGuard() { LeaveCriticalSection(&stateLock.section); }

// ---- Text helpers -----------------------------------------------------------------------

// The length first, so that a text longer than the string's own room takes one block.
std::u16string ToText(const std::uint16_t* text) {
    if (text == nullptr) {
        return {};
    }
    std::size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

std::u16string ToText(const wchar_t* text) { return ToText(reinterpret_cast<const std::uint16_t*>(text)); }

// `capacity` counts the terminator and must be at least 1, since the terminator is written in
// every case. Longer text is cut: with capacity 4, "ABCDE" is stored as "ABC" and a zero.
void CopyText(const std::u16string& text, std::uint16_t* out, std::uint32_t capacity) {
    std::uint32_t i = 0;
    for (; i + 1 < capacity && i < text.size(); ++i) {
        out[i] = text[i];
    }
    out[i] = 0;
}

Bytes GuidBytes(const GUID& guid) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&guid);
    return Bytes(p, p + sizeof guid);
}

// In memory the first three fields are little-endian, so their bytes are reversed: a first field
// of 0x00112233 lies as 33 22 11 00 and becomes 00 11 22 33. The last eight bytes are a plain
// array and stay.
Bytes NetworkBytes(const GUID& guid) {
    Bytes b = GuidBytes(guid);
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
    std::swap(b[4], b[5]);
    std::swap(b[6], b[7]);
    return b;
}

// ---- Injections and settings ------------------------------------------------------------

Injected TakeInjection(const char* call, std::int32_t& value) {
    StateGuard guard;
    auto& list = Memory().injections;
    Injected hit = Injected::None;
    for (auto it = list.begin(); it != list.end();) {
        // The name is compared first, so only matching entries count down, and they do so even
        // after a hit, to stay in step with the calls. Entries for calls 1 and 3 thus fire on the
        // first and third call. If two run out on one call, the one added first wins and the other
        // is dropped with it.
        if (it->call == call && --it->remaining == 0) {
            if (hit == Injected::None) {
                hit = it->kind;
                value = it->value;
            }
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    return hit;
}

void AddInjection(const char* call, std::int32_t nth, Injected kind, std::int32_t value) {
    // A count starting below 1 would pass zero without meeting it and never fire.
    if (call == nullptr || nth < 1) {
        return;
    }
    StateGuard guard;
    Memory().injections.push_back(Injection{call, nth, kind, value});
}

std::uint32_t TakeSizeExcess(const char* call) {
    StateGuard guard;
    auto& list = Memory().sizeExcesses;
    std::uint32_t extra = 0;
    for (auto it = list.begin(); it != list.end();) {
        if (it->call == call && --it->remaining == 0) {
            extra += it->extra;
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    return extra;
}

void AddSizeExcess(const char* call, std::int32_t nth, std::uint32_t extra) {
    if (call == nullptr || nth < 1) {
        return;
    }
    StateGuard guard;
    Memory().sizeExcesses.push_back(SizeExcess{call, nth, extra});
}

TargetSettings SettingsOf(const std::u16string& target) {
    StateGuard guard;
    // Uses find rather than operator[], so that asking about a target adds no entry.
    const auto found = Memory().settings.find(TargetKey(target));
    return found != Memory().settings.end() ? found->second : TargetSettings();
}

void ChangeSettings(const std::u16string& target, const std::function<void(TargetSettings&)>& change) {
    StateGuard guard;
    // Creates default settings on first use. `change` runs under the lock and gets the stored
    // entry itself, not a copy.
    change(Memory().settings[TargetKey(target)]);
}

// ---- Controllers ------------------------------------------------------------------------

namespace {
std::int32_t WithControllerUnguarded(const std::u16string& target, const std::function<bool(Controller&)>& work);
}  // namespace

// By the time an exception becomes a status, unwinding has released both locks. With a store, the
// half-changed controller was a local copy and is dropped; in memory, what `work` had already
// changed stays.
std::int32_t WithController(const std::u16string& target, const std::function<bool(Controller&)>& work) {
    // Nothing may escape through the framework's calls: a failure of the simulator itself (the
    // task allocator failing under a test's allocation failure, say) becomes a status.
    try {
        return WithControllerUnguarded(target, work);
    } catch (...) {
        return SimStatusInternalFailure;
    }
}

namespace {

// ---- Held calls -------------------------------------------------------------------------

// The controllers whose calls are held (SimHoldController) and how many calls wait on each,
// under a lock of their own that a waiting call gives up while it sleeps.
struct Holds {
    CRITICAL_SECTION section;
    CONDITION_VARIABLE released;
    std::map<std::u16string, std::int32_t> waiting;  // a held controller's waiting calls
    Holds() {
        InitializeCriticalSection(&section);
        InitializeConditionVariable(&released);
    }
    ~Holds() { DeleteCriticalSection(&section); }
    Holds(const Holds&) = delete;
    Holds& operator=(const Holds&) = delete;
};
Holds holds;

class HoldsGuard {
public:
    HoldsGuard() { EnterCriticalSection(&holds.section); }
    ~HoldsGuard() { LeaveCriticalSection(&holds.section); }
    HoldsGuard(const HoldsGuard&) = delete;
    HoldsGuard& operator=(const HoldsGuard&) = delete;
};

// Waits, counted, while the controller is held; called with the controller's lock held.
void WaitWhileHeld(const std::u16string& key) {
    HoldsGuard guard;
    auto found = holds.waiting.find(key);
    if (found == holds.waiting.end()) return;
    ++found->second;
    while ((found = holds.waiting.find(key)) != holds.waiting.end()) {
        SleepConditionVariableCS(&holds.released, &holds.section, INFINITE);
    }
}

// ---- Controllers --------------------------------------------------------------------------

std::shared_ptr<ControllerSlot> SlotOf(const std::u16string& key) {
    StateGuard guard;
    std::shared_ptr<ControllerSlot>& slot = Memory().controllers[key];
    if (!slot) slot = std::make_shared<ControllerSlot>();
    return slot;
}

std::int32_t WithControllerUnguarded(const std::u16string& target, const std::function<bool(Controller&)>& work) {
    const std::u16string key = TargetKey(target);
    const std::wstring folder = StoreFolder();
    if (folder.empty()) {
        const std::shared_ptr<ControllerSlot> slot = SlotOf(key);
        SlotGuard guard(*slot);
        WaitWhileHeld(key);
        work(slot->controller);
        return 0;
    }
    const std::wstring path = ControllerFile(folder, target);
    StoreLock lock(path);
    if (!lock.Held()) {
        return SimStatusStoreUnreadable;
    }
    WaitWhileHeld(key);
    Controller controller;
    Bytes bytes;
    const ReadOutcome outcome = ReadFileBytes(path, bytes);
    if (outcome == ReadOutcome::Failed || (outcome == ReadOutcome::Read && !DeserializeController(bytes, controller))) {
        return SimStatusStoreUnreadable;
    }
    if (work(controller) && !ReplaceFileBytes(path, SerializeController(controller))) {
        return SimStatusStoreUnreadable;
    }
    return 0;
}

void ReleaseHolds() {
    {
        HoldsGuard guard;
        holds.waiting.clear();
    }
    WakeAllConditionVariable(&holds.released);
}

}  // namespace

void HoldController(const std::u16string& target, bool hold) {
    if (!hold) {
        {
            HoldsGuard guard;
            holds.waiting.erase(TargetKey(target));
        }
        WakeAllConditionVariable(&holds.released);
        return;
    }
    const std::u16string key = TargetKey(target);
    HoldsGuard guard;
    holds.waiting.emplace(key, 0);
}

std::int32_t HeldCalls(const std::u16string& target) {
    const std::u16string key = TargetKey(target);
    HoldsGuard guard;
    const auto found = holds.waiting.find(key);
    return found != holds.waiting.end() ? found->second : 0;
}

void ResetAll() {
    ReleaseHolds();
    SetJournaling(true);
    ClearMemoryJournal();
    {
        StateGuard guard;
        Memory().injections.clear();
        Memory().sizeExcesses.clear();
        Memory().settings.clear();
        Memory().controllers.clear();
    }
    const std::wstring folder = StoreFolder();
    if (folder.empty()) {
        return;
    }
    WIN32_FIND_DATAW found;
    const auto search =
        pql::osdep::FromCreate<pql::osdep::UniqueFindHandle>(FindFirstFileW((folder + L"*").c_str(), &found));
    if (!search) {
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        // The store's files, and new files that a process ended before moving into place; each
        // under the lock of its file, so that no call of another thread or process is halfway
        // through it.
        const bool ours = name.rfind(JournalFileName, 0) == 0 || name.find(L".controller") != std::wstring::npos;
        if (ours) {
            StoreLock lock(folder + name);
            DeleteFileW((folder + name).c_str());
        }
    } while (FindNextFileW(search.Get(), &found));
}

}  // namespace tq::sim
