// Owner of one Win32 critical section, and the scoped guard that holds it. The section may be
// entered again by the thread that holds it.
#pragma once

#include "foundation/Noncopyable.h"
#include "foundation/Win32.h"

namespace tq::pql::osdep {

class CriticalSection : Noncopyable {
public:
    CriticalSection() { InitializeCriticalSection(&section_); }
    ~CriticalSection() { DeleteCriticalSection(&section_); }

    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

class CriticalSectionGuard : Noncopyable {
public:
    explicit CriticalSectionGuard(CriticalSection& held) : section_(held) { section_.Enter(); }
    ~CriticalSectionGuard() { section_.Leave(); }

private:
    CriticalSection& section_;
};

}  // namespace tq::pql::osdep
