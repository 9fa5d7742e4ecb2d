// The process-wide state of the stand-in: the journal (SimJournal.h), the injected failures, the per-target
// test settings (reachability, lock behaviour), the object counts, and the controllers, kept in
// memory or, when QUORVEL_SIM_STORE names a folder, in files there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SimControl.h"
#include "SimJournal.h"
#include "SimModel.h"
#include "foundation/Win32.h"

namespace tq::sim {

// Object and reference counts of every live object of the module.
extern std::atomic<std::int32_t> LiveObjects;
extern std::atomic<std::int32_t> References;

// Holds the state's lock, a recursive one, while it lives: the stand-in may be called from
// several threads. The lock is a Win32 critical section that lives as long as the module.
class StateGuard {
public:
    StateGuard();
    ~StateGuard();
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;
};

enum class Injected { None, Result, Status };
// Whether this call of `call` is the one an injection names; counts the call either way.
Injected TakeInjection(const char* call, std::int32_t& value);
void AddInjection(const char* call, std::int32_t nth, Injected kind, std::int32_t value);
// The bytes that this call of `call` answers beyond the block it hands over (0 but for the
// call that SimInjectSizeExcess names); counts the call.
std::uint32_t TakeSizeExcess(const char* call);
void AddSizeExcess(const char* call, std::int32_t nth, std::uint32_t extra);

// Test settings of one target, kept in this process only.
struct TargetSettings {
    bool unreachable = false;
    Bytes grantOther;              // 16 bytes to grant instead of those asked for, or empty
    std::int32_t shortReply = -1;  // reply size below 16, or -1
    bool refuse = false;
    std::int32_t refuseStatus = 0;
};
// A copy of the target's settings, and a change of them; both under the state's lock, so that a
// test may change a target's settings while other threads send to it.
TargetSettings SettingsOf(const std::u16string& target);
void ChangeSettings(const std::u16string& target, const std::function<void(TargetSettings&)>& change);

// Runs `work` on the controller of `target` under that controller's lock alone (the lock of its
// store file, across processes, when a store is set), so that calls on other controllers go on
// meanwhile: loaded from the store and saved back when `work` answers true. Answers 0, or
// SimStatusStoreUnreadable when the controller's file cannot be read or written (`work` then
// does not run), or SimStatusInternalFailure when `work` or the store threw.
std::int32_t WithController(const std::u16string& target, const std::function<bool(Controller&)>& work);

// While a controller is held, each call that reaches it (WithController) waits, holding the
// controller's lock, until it is released: a long call on one controller, for tests. Kept in
// this process; ResetAll releases every hold.
void HoldController(const std::u16string& target, bool hold);
// The calls waiting on the held controller now.
std::int32_t HeldCalls(const std::u16string& target);

// Forgets everything (store files included, each under its lock); the object counts stay.
void ResetAll();

// The target as the stand-in compares it: upper-cased, so that names match without regard to
// case.
std::u16string TargetKey(const std::u16string& target);

// Text helpers.
std::u16string ToText(const std::uint16_t* text);
std::u16string ToText(const wchar_t* text);
void CopyText(const std::u16string& text, std::uint16_t* out, std::uint32_t capacity);
Bytes GuidBytes(const GUID& guid);
// The GUID in network byte order: first field and the two 16-bit fields big-endian.
Bytes NetworkBytes(const GUID& guid);

}  // namespace tq::sim
