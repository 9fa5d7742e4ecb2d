// Positions of a document's fault configurations by Code, so that adding or removing a record
// does not scan the list. The list holds one record per Code.
#pragma once

#include <cstdint>

#include "config/ConfFault.h"
#include "foundation/TaskList.h"
#include "foundation/TaskMemory.h"

namespace tq::pql {

class CodeIndex {
public:
    static constexpr std::uint32_t NotFound = 0xFFFFFFFFu;

    CodeIndex() = default;
    CodeIndex(const CodeIndex&) = delete;
    CodeIndex& operator=(const CodeIndex&) = delete;

    // The position of the record with `code` in `list`, or NotFound. An index made stale by a
    // removal answers by a scan until the next Reserve.
    std::uint32_t Find(const TaskList<ConfFault>& list, std::int32_t code) const noexcept;
    // Makes room for one more record, so that Add cannot fail; a stale index is built again.
    // Throws std::bad_alloc or OutOfRange and leaves the index as it was.
    void Reserve(const TaskList<ConfFault>& list);
    // Records that the record at `position` of `list` was appended.
    void Add(const TaskList<ConfFault>& list, std::uint32_t position) noexcept;
    // Records that a record was removed, which moves the records behind it.
    void Invalidate() noexcept { stale_ = true; }

private:
    void Insert(std::int32_t code, std::uint32_t position) noexcept;

    TaskMemoryBlock table_;        // open addressing: position + 1, or 0 for a free cell
    std::uint32_t tableSize_ = 0;  // a power of two, more than twice the number of records
    bool stale_ = false;
};

}  // namespace tq::pql
