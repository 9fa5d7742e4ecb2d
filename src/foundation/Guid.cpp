// GUID creation and its registry text form.
#include "foundation/Guid.h"

#include <cstring>

#include "foundation/Exceptions.h"
#include "foundation/Win32.h"

namespace tq::pql {

namespace {

const char HexDigits[] = "0123456789ABCDEF";

// Order in which the 16 bytes of the structure appear in the text, and where the dashes go
// (after the 4th, 6th, 8th and 10th byte written).
const unsigned char ByteOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

bool DashAfter(unsigned written) { return written == 4 || written == 6 || written == 8 || written == 10; }

}  // namespace

void MakeGUID(::_GUID& guid) {
    GUID fresh;
    if (FAILED(CoCreateGuid(&fresh))) {
        TQ_THROW(exception::InitializationFailure());
    }
    std::memcpy(&guid, &fresh, sizeof(GUID));
}

void GuidToString(const ::_GUID& guid, StringBase<wchar>& text) {
    unsigned char bytes[16];
    static_assert(sizeof(GUID) == sizeof(bytes), "a GUID has 16 bytes");
    std::memcpy(bytes, &guid, sizeof(bytes));

    wchar units[38];
    unsigned n = 0;
    units[n++] = '{';
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned char b = bytes[ByteOrder[i]];
        units[n++] = static_cast<wchar>(HexDigits[b >> 4]);
        units[n++] = static_cast<wchar>(HexDigits[b & 0x0F]);
        if (DashAfter(i + 1)) {
            units[n++] = '-';
        }
    }
    units[n++] = '}';
    text.Assign(units, n);
}

StringBase<wchar> GuidToString(const ::_GUID& guid) {
    StringBase<wchar> text;
    GuidToString(guid, text);
    return text;
}

}  // namespace tq::pql
