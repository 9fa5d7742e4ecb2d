#include "transport/TargetTurn.h"

#include "foundation/Win32.h"

namespace tq::quorvel::transport {

namespace {

// The turns held now, under `gLock`; `gReleased` wakes the waiting calls when one is given up.
// Both are statically initialised and need no clean-up, so they serve until the module is gone.
SRWLOCK gLock = SRWLOCK_INIT;
CONDITION_VARIABLE gReleased = CONDITION_VARIABLE_INIT;
TargetTurn* gHeld = nullptr;

}  // namespace

TargetTurn::TargetTurn(const pql::wchar* target) noexcept : target_(target) {
    AcquireSRWLockExclusive(&gLock);
    for (;;) {
        bool taken = false;
        for (const TargetTurn* held = gHeld; held != nullptr && !taken; held = held->next_) {
            taken = pql::CompareNoCase(held->target_, target_) == 0;
        }
        if (!taken) {
            break;
        }
        SleepConditionVariableSRW(&gReleased, &gLock, INFINITE, 0);
    }
    next_ = gHeld;
    gHeld = this;
    ReleaseSRWLockExclusive(&gLock);
}

TargetTurn::~TargetTurn() {
    AcquireSRWLockExclusive(&gLock);
    TargetTurn** link = &gHeld;
    while (*link != this) {
        link = &(*link)->next_;
    }
    *link = next_;
    ReleaseSRWLockExclusive(&gLock);
    WakeAllConditionVariable(&gReleased);
}

}  // namespace tq::quorvel::transport
