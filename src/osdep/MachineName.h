// The machine's name as the maker's network layer stores it in the registry.
#pragma once

#include "foundation/StringBase.h"

namespace tq::pql::osdep {

// True and the string value "MachineName" of HKEY_LOCAL_MACHINE\Software\Corvane\Sorvan
// (default view) in `out`, also when it is empty; false when the key or value is missing, is
// not a string or cannot be read. Reads the registry on every call.
bool GetMachineName(StringBase<wchar>& out);

}  // namespace tq::pql::osdep
