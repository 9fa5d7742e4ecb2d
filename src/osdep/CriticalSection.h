// Owner of one Win32 critical section, and the scoped guard that holds it. The section may be
// entered again by the thread that holds it.
#pragma once

#include "foundation/Noncopyable.h"
#include "foundation/Win32.h"

namespace tq::pql::osdep {

class CriticalSection : Noncopyable {
public:
    CriticalSection() { InitializeCriticalSection(&section); }
    ~CriticalSection() { DeleteCriticalSection(&section); }

    void Enter() { EnterCriticalSection(&section); }
    void Leave() { LeaveCriticalSection(&section); }

private:
    CRITICAL_SECTION section;
};

class CriticalSectionGuard : Noncopyable {
public:
    explicit CriticalSectionGuard(CriticalSection& held) : section(held) { section.Enter(); }
    ~CriticalSectionGuard() { section.Leave(); }

private:
    CriticalSection& section;
};

}  // namespace tq::pql::osdep
