// An index of the names of a list that only grows, which finds a name exactly as a scan of the
// list with EqualsNoCase would (the first entry in list order that equals it), in a time that
// does not grow with the list.
//
// A name without zero units is indexed by its collation key (CollationKeyNoCase): two such names
// have identical keys exactly when the collation calls them equal. A name holding a zero unit
// gets no key. The counted comparison splits texts at zero units, while the collation ignores a
// zero unit inside the run it compares, so that comparison is not transitive ("ß" equals "ss"
// and also "s", zero, "s", but those two differ) and no key can stand for it. Names without a
// key (also those whose key the system cannot compute, or for which memory runs short) are
// compared pair by pair, as the scan does: a keyed name with every entry that has no key, and a
// name without key with every entry.
//
// The index keeps only each key's hash, in its table's cell beside the entry's position, not
// the key: an entry whose hash equals that of the name looked for has its key computed again
// from its name (the list's names never change) and compared in full. Keeping the keys would
// touch some 80 bytes of new memory per name, which costs a read of many new names more than the
// second key costs a name that is found; a probe reads only the table.
#pragma once

#include <cstdint>

#include "config/ReadBuffer.h"
#include "foundation/StringBase.h"
#include "foundation/TaskList.h"
#include "foundation/TaskMemory.h"

namespace tq::pql {

class NameIndex {
public:
    static constexpr std::uint32_t NotFound = 0xFFFFFFFFu;

    NameIndex() noexcept = default;
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;

    // The position of the first of the `count` names of the list that equals `name` under
    // EqualsNoCase, or NotFound; `nameAt(i)` gives the name at position i (anything with CStr()
    // and Size()). The key of `name` is kept for a following Reserve and Add. Throws only what
    // `nameAt` or the comparison throws.
    template <class NameAt>
    std::uint32_t Find(const StringBase<wchar>& name, std::uint32_t count, NameAt nameAt) {
        return Find(name.CStr(), name.Size(), count, nameAt);
    }
    // The same for the `size` units at `name`.
    template <class NameAt>
    std::uint32_t Find(const wchar* name, std::uint32_t size, std::uint32_t count, NameAt nameAt);

    // Sizes the table for `names` more keyed names at once, so that adding them rehashes
    // nothing. Throws std::bad_alloc or OutOfRange and leaves the index as it was.
    void ExpectNames(std::uint32_t names);

    // Makes room for the name of the last Find (also for computing its key again in a later
    // Find), so that Add cannot fail. Throws std::bad_alloc or OutOfRange and leaves the index as
    // it was.
    void Reserve();
    // Records that the name of the last Find, which found nothing, now stands at `position`
    // (the end of the list). Reserve must have succeeded since that Find.
    void Add(std::uint32_t position) noexcept;

private:
    // A cell of the table: a keyed name's key hash and its position in the list plus one, or a
    // position of 0 for a free cell.
    struct Cell {
        std::uint32_t hash;
        std::uint32_t positionPlusOne;
    };

    // Gives the units and size of the name at a position of the list, through `context`.
    using NameOf = void (*)(const void* context, std::uint32_t position, const wchar*& units, std::uint32_t& size);

    // Computes the key of the name into the pending key; false when the name gets none.
    bool Prepare(const wchar* name, std::uint32_t size) noexcept;
    bool ComputeKey(const wchar* name, std::uint32_t size) noexcept;
    // The position of the keyed entry whose key is the pending key, or NotFound.
    std::uint32_t FindKeyed(const void* context, NameOf nameOf);
    // Whether the key of the `size` units at `name` is the pending key.
    bool HasPendingKey(const wchar* name, std::uint32_t size) noexcept;
    void GrowTable(std::uint32_t size);
    static void InsertIntoTable(Cell* table, std::uint32_t size, Cell cell) noexcept;

    TaskMemoryBlock table_;            // open addressing, linear probing
    std::uint32_t tableSize_ = 0;      // a power of two, at least 4/3 of the keyed names
    std::uint32_t keyedNames_ = 0;     // cells in use
    TaskList<std::uint32_t> unkeyed_;  // positions of the names without key, in list order

    // The name of the last Find and its key.
    ReadBuffer<wchar> pendingName_;
    bool pendingNameValid_ = false;
    bool pendingKeyed_ = false;
    TaskMemoryBlock pendingKey_;
    std::uint32_t pendingKeyCapacity_ = 0;
    std::uint32_t pendingKeyLength_ = 0;
    std::uint32_t pendingHash_ = 0;
    // Room for the key of any keyed entry, computed again to compare it with the pending key.
    TaskMemoryBlock probeKey_;
    std::uint32_t probeKeyCapacity_ = 0;
};

// EqualsNoCase of the entry's name and the name looked for.
template <class Name>
bool EqualsNoCase(const Name& entry, const wchar* name, std::uint32_t size) {
    return CompareNoCase(entry.CStr(), entry.CStr() + entry.Size(), name, name + size) == 0;
}

template <class NameAt>
std::uint32_t NameIndex::Find(const wchar* name, std::uint32_t size, std::uint32_t count, NameAt nameAt) {
    if (!Prepare(name, size)) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (EqualsNoCase(nameAt(i), name, size)) return i;
        }
        return NotFound;
    }
    const std::uint32_t keyed =
        FindKeyed(&nameAt, [](const void* context, std::uint32_t position, const wchar*& units, std::uint32_t& length) {
            const auto& entry = (*static_cast<const NameAt*>(context))(position);
            units = entry.CStr();
            length = entry.Size();
        });
    for (const std::uint32_t position : unkeyed_) {
        if (position >= keyed) break;
        if (EqualsNoCase(nameAt(position), name, size)) return position;
    }
    return keyed;
}

}  // namespace tq::pql
