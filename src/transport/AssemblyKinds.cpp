/*
 * Supplies the fixed type ids and names for the transport's assemblies, and converts GUIDs between
 * their in-memory layout and big-endian byte order. The two conversions undo each other; a GUID in
 * network order merely carries 16 bytes, and its fields have no meaning until ToHostOrder has run.
 */
#include "transport/AssemblyKinds.h"

#include <cstring>

#include "foundation/Guid.h"
#include "osdep/WideText.h"

namespace tq::quorvel::transport {

const GUID PassthroughTypeId = {0xD644A961, 0x3259, 0x4257, {0xA6, 0x43, 0xC3, 0x89, 0x91, 0x32, 0x15, 0x6F}};
const GUID UtilityTypeId = {0x2C03DE99, 0x3D36, 0x4ECC, {0xB1, 0xDB, 0xB8, 0xA9, 0x49, 0xD3, 0xCD, 0x28}};
const GUID ConfigurationAssemblyId = {0xD532FE0C, 0x786E, 0x4EFA, {0xBE, 0x34, 0x0C, 0xC1, 0x69, 0x2B, 0x65, 0x3A}};

pql::StringBase<pql::wchar> PassthroughAssemblyName() {
    return pql::osdep::WideFromAscii("{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_Passthrough");
}

pql::StringBase<pql::wchar> ForcingAssemblyName() {
    return pql::osdep::WideFromAscii("{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_ForceVariables");
}

pql::StringBase<pql::wchar> UtilityAssemblyName() { return pql::osdep::WideFromAscii("Utility Assembly"); }

// Derived from the id, so the name and the id cannot drift apart.
pql::StringBase<pql::wchar> ConfigurationAssemblyName() { return pql::GuidToString(ConfigurationAssemblyId); }

pql::StringBase<pql::wchar> EndPointKind() { return pql::osdep::WideFromAscii("Industrial"); }

GUID ToNetworkOrder(const GUID& guid) noexcept {
    // Data1 = 0xD644A961 gives the bytes D6 44 A9 61, where a little-endian machine holds 61 A9 44
    // D6.
    unsigned char bytes[16] = {
        static_cast<unsigned char>(guid.Data1 >> 24), static_cast<unsigned char>(guid.Data1 >> 16),
        static_cast<unsigned char>(guid.Data1 >> 8),  static_cast<unsigned char>(guid.Data1),
        static_cast<unsigned char>(guid.Data2 >> 8),  static_cast<unsigned char>(guid.Data2),
        static_cast<unsigned char>(guid.Data3 >> 8),  static_cast<unsigned char>(guid.Data3),
    };
    // Data4 is already a byte array and has no byte order to change.
    std::memcpy(bytes + 8, guid.Data4, 8);
    GUID result;
    static_assert(sizeof(result) == sizeof(bytes), "a GUID has 16 bytes");
    std::memcpy(&result, bytes, sizeof(bytes));
    return result;
}

GUID ToHostOrder(const GUID& networkOrder) noexcept {
    unsigned char bytes[16];
    std::memcpy(bytes, &networkOrder, sizeof(bytes));
    GUID result;
    // The casts come before the shifts because a byte promotes to int, and 0xD6 << 24 does not fit
    // a signed 32-bit int.
    result.Data1 = static_cast<unsigned long>(bytes[0]) << 24 | static_cast<unsigned long>(bytes[1]) << 16 |
                   static_cast<unsigned long>(bytes[2]) << 8 | bytes[3];
    result.Data2 = static_cast<unsigned short>(bytes[4] << 8 | bytes[5]);
    result.Data3 = static_cast<unsigned short>(bytes[6] << 8 | bytes[7]);
    std::memcpy(result.Data4, bytes + 8, 8);
    return result;
}

}  // namespace tq::quorvel::transport
