// Creation and registry text form of GUIDs (the system's 16-byte GUID structure).
#pragma once

#include "foundation/StringBase.h"

struct _GUID;

namespace tq::pql {

// A new GUID from CoCreateGuid; a failure throws exception::InitializationFailure and leaves
// `guid` unchanged.
void MakeGUID(::_GUID& guid);

// Replaces `text` with the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case
// hexadecimal, of the GUID's fields in the machine's byte order.
void GuidToString(const ::_GUID& guid, StringBase<wchar>& text);
StringBase<wchar> GuidToString(const ::_GUID& guid);

}  // namespace tq::pql
