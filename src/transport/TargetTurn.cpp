#include "transport/TargetTurn.h"

#include "foundation/Win32.h"

namespace tq::quorvel::transport {

namespace {

// The turns held now, under `gLock`; `gReleased` wakes the waiting calls when one is given up.
// Both are statically initialised and need no clean-up, so they serve until the module is gone.
SRWLOCK gLock = SRWLOCK_INIT;
CONDITION_VARIABLE gReleased = CONDITION_VARIABLE_INIT;
TargetTurn* gHeld = nullptr;

// Two spellings share a turn when either rule says they are equal: the collation that decides
// equal target names, or an ordinal comparison ignoring case, which joins the pairs (Georgian,
// Cherokee, ...) that a framework upper-casing names by the system's table keys as one
// controller while the collation keeps them apart. Names that only one rule joins merely wait
// for each other.
bool SameTurn(const pql::wchar* a, const pql::wchar* b) noexcept {
    if (pql::CompareNoCase(a, b) == 0) {
        return true;
    }
    static const pql::wchar empty[] = {0};
    const auto* wideA = reinterpret_cast<const wchar_t*>(a != nullptr ? a : empty);
    const auto* wideB = reinterpret_cast<const wchar_t*>(b != nullptr ? b : empty);
    return CompareStringOrdinal(wideA, -1, wideB, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

TargetTurn::TargetTurn(const pql::wchar* target) noexcept : target_(target) {
    AcquireSRWLockExclusive(&gLock);
    for (;;) {
        bool taken = false;
        for (const TargetTurn* held = gHeld; held != nullptr && !taken; held = held->next_) {
            taken = SameTurn(held->target_, target_);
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
