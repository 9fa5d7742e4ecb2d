/*
 * Maps codes to list positions through a linearly probed hash table that stores no codes, so each
 * probe reads the code back from the list. Callers must therefore pass the same list throughout,
 * calling Reserve before appending a record and Add after it.
 */
#include "config/CodeIndex.h"

#include <cstring>

#include "foundation/SafeInteger.h"

namespace tq::pql {

namespace {

inline std::uint32_t HashOf(std::int32_t code) { return static_cast<std::uint32_t>(code) * 2654435761u; }

}  // namespace

std::uint32_t CodeIndex::Find(const TaskList<ConfFault>& list, std::int32_t code) const noexcept {
    if (stale_) {
        for (std::uint32_t i = 0; i < list.Size(); ++i) {
            if (list[i].Code == code) return i;
        }
        return NotFound;
    }
    if (tableSize_ == 0) return NotFound;
    const auto* table = static_cast<const std::uint32_t*>(table_.Get());
    // The mask wraps the probe round the table; free cells always remain, so a missing code ends
    // the loop.
    for (std::uint32_t cell = HashOf(code) & (tableSize_ - 1);; cell = (cell + 1) & (tableSize_ - 1)) {
        if (table[cell] == 0) return NotFound;
        if (list[table[cell] - 1].Code == code) return table[cell] - 1;
    }
}

void CodeIndex::Reserve(const TaskList<ConfFault>& list) {
    const std::uint32_t needed = SafeDouble(SafeAdd(list.Size(), 1));
    // With 7 records needed is 16, so a 16-cell table gives way to 32 cells; with 6 it is 14 and
    // stays.
    if (!stale_ && needed < tableSize_) return;
    std::uint32_t size = 16;
    while (size <= needed) size = SafeDouble(size);
    // Allocated before any member changes, so a throw leaves the old table in use.
    TaskMemoryBlock table(TaskAlloc(SafeMultiply(size, sizeof(std::uint32_t))));
    std::memset(table.Get(), 0, size * sizeof(std::uint32_t));
    table_ = std::move(table);
    tableSize_ = size;
    stale_ = false;
    for (std::uint32_t i = 0; i < list.Size(); ++i) Insert(list[i].Code, i);
}

void CodeIndex::Add(const TaskList<ConfFault>& list, std::uint32_t position) noexcept {
    Insert(list[position].Code, position);
}

// Neither grows the table nor checks for an equal code.
void CodeIndex::Insert(std::int32_t code, std::uint32_t position) noexcept {
    auto* table = static_cast<std::uint32_t*>(table_.Get());
    std::uint32_t cell = HashOf(code) & (tableSize_ - 1);
    while (table[cell] != 0) cell = (cell + 1) & (tableSize_ - 1);
    table[cell] = position + 1;
}

}  // namespace tq::pql
