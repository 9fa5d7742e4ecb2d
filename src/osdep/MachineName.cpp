/*
 * Reads one registry string through a RegKey that lives only for the call; a failed open or query
 * becomes false before `out` is assigned.
 */
#include "osdep/MachineName.h"

#include "foundation/Exceptions.h"
#include "osdep/RegKey.h"
#include "osdep/WideText.h"

namespace tq::pql::osdep {

bool GetMachineName(StringBase<wchar>& out) {
    try {
        RegKey key(LocalMachineOfI686, WideFromAscii("Sorvan"));
        out = key.QueryString(WideFromAscii("MachineName"));
        return true;
    } catch (const exception::Exception&) {
        return false;
    }
}

}  // namespace tq::pql::osdep
