#include "config/NameIndex.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "foundation/SafeInteger.h"

namespace tq::pql {

namespace {

// FNV-1a over the key in two lanes, the even and the odd four-byte words, so that the two chains
// of multiplications overlap (a key is some 80 bytes for a usual name); the bytes of a shorter
// end go into the first lane one by one.
std::uint32_t HashOf(const unsigned char* bytes, std::uint32_t length) {
    std::uint32_t even = 2166136261u, odd = 0x9E3779B9u;
    std::uint32_t i = 0;
    for (; length - i >= 8; i += 8) {
        std::uint32_t words[2];
        std::memcpy(words, bytes + i, sizeof words);
        even = (even ^ words[0]) * 16777619u;
        even ^= even >> 15;
        odd = (odd ^ words[1]) * 16777619u;
        odd ^= odd >> 15;
    }
    for (; i < length; ++i) even = (even ^ bytes[i]) * 16777619u;
    const std::uint32_t hash = even ^ (odd * 0x85EBCA6Bu);
    return hash ^ (hash >> 16);
}

// The table for the names that fit it: at least 4/3 as many cells, a power of two. With the
// hash in the cell a probe past a taken cell costs one comparison, so the table may be fuller
// than one whose cells point elsewhere.
constexpr std::uint32_t FirstTableSize = 16;
std::uint32_t CellsFor(std::uint32_t names) { return SafeAdd(names, names / 3); }
// Beyond this, expected names grow the table as the names come. A text's length bounds its
// names only loosely (a reader expects one name per shortest element), and a table sized for
// names that mostly never come costs its first touch of memory in full, 8 bytes a cell; a
// doubling re-enters the names so far, which costs less.
constexpr std::uint32_t LargestExpectedTable = 1u << 15;

// A first guess at a key's length, which covers the usual names in one call of the system.
std::uint32_t KeyCapacityFor(std::uint32_t units) { return std::max<std::uint32_t>(256, units * 4 + 32); }

// Whether any of the `size` units is zero, four units at a time: a 16-bit field of a word is
// zero exactly when subtracting one from it borrows out of its top bit while that bit was clear.
bool HoldsZeroUnit(const wchar* text, std::uint32_t size) noexcept {
    static_assert(sizeof(wchar) == 2, "a unit is two bytes");
    std::uint32_t i = 0;
    for (; size - i >= 4; i += 4) {
        std::uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        if (((word - 0x0001000100010001u) & ~word & 0x8000800080008000u) != 0) return true;
    }
    for (; i < size; ++i) {
        if (text[i] == 0) return true;
    }
    return false;
}

}  // namespace

bool NameIndex::Prepare(const wchar* name, std::uint32_t size) noexcept {
    if (pendingNameValid_ && pendingName_.Size() == size &&
        std::memcmp(pendingName_.Data(), name, size * sizeof(wchar)) == 0)
        return pendingKeyed_;
    pendingNameValid_ = false;
    pendingKeyed_ = ComputeKey(name, size);
    try {
        pendingName_.Clear();
        pendingName_.Append(name, size);
        pendingNameValid_ = true;
    } catch (...) {
        // Without the copy the next Find computes the key again.
    }
    return pendingKeyed_;
}

bool NameIndex::ComputeKey(const wchar* text, std::uint32_t size) noexcept {
    if (size == 0 || size > static_cast<std::uint32_t>(INT_MAX) || HoldsZeroUnit(text, size)) return false;
    const int length = static_cast<int>(size);
    std::uint32_t needed = KeyCapacityFor(size);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (pendingKeyCapacity_ < needed) {
            void* grown = TaskTryRealloc(pendingKey_.Get(), needed);
            if (grown == nullptr) return false;
            (void)pendingKey_.Release();
            pendingKey_.Reset(grown);
            pendingKeyCapacity_ = needed;
        }
        unsigned char* key = static_cast<unsigned char*>(pendingKey_.Get());
        const int capacity = static_cast<int>(std::min<std::uint32_t>(pendingKeyCapacity_, INT_MAX));
        const int written = CollationKeyNoCase(text, length, key, capacity);
        if (written > 0) {
            pendingKeyLength_ = static_cast<std::uint32_t>(written);
            pendingHash_ = HashOf(key, pendingKeyLength_);
            return true;
        }
        const int required = CollationKeyNoCase(text, length, nullptr, 0);
        if (required <= 0 || static_cast<std::uint32_t>(required) <= pendingKeyCapacity_) return false;
        needed = static_cast<std::uint32_t>(required);
    }
    return false;
}

std::uint32_t NameIndex::FindKeyed(const void* context, NameOf nameOf) {
    if (tableSize_ == 0) return NotFound;
    const auto* table = static_cast<const Cell*>(table_.Get());
    for (std::uint32_t at = pendingHash_ & (tableSize_ - 1);; at = (at + 1) & (tableSize_ - 1)) {
        const Cell cell = table[at];
        if (cell.positionPlusOne == 0) return NotFound;
        if (cell.hash != pendingHash_) continue;
        const wchar* units = nullptr;
        std::uint32_t size = 0;
        nameOf(context, cell.positionPlusOne - 1, units, size);
        if (HasPendingKey(units, size)) return cell.positionPlusOne - 1;
    }
}

// The entry was keyed, so its key fits the probe buffer (Reserve saw to that) and the system
// computes the same key again.
bool NameIndex::HasPendingKey(const wchar* name, std::uint32_t size) noexcept {
    auto* key = static_cast<unsigned char*>(probeKey_.Get());
    const int capacity = static_cast<int>(std::min<std::uint32_t>(probeKeyCapacity_, INT_MAX));
    const int written = CollationKeyNoCase(name, static_cast<int>(size), key, capacity);
    return written > 0 && static_cast<std::uint32_t>(written) == pendingKeyLength_ &&
           std::memcmp(key, pendingKey_.Get(), pendingKeyLength_) == 0;
}

void NameIndex::Reserve() {
    if (!pendingKeyed_) {
        unkeyed_.ReserveOneMore();
        return;
    }
    if (probeKeyCapacity_ < pendingKeyLength_) {
        void* grown = TaskRealloc(probeKey_.Get(), pendingKeyLength_);
        (void)probeKey_.Release();
        probeKey_.Reset(grown);
        probeKeyCapacity_ = pendingKeyLength_;
    }
    if (CellsFor(SafeAdd(keyedNames_, 1)) >= tableSize_)
        GrowTable(tableSize_ == 0 ? FirstTableSize : SafeDouble(tableSize_));
}

void NameIndex::ExpectNames(std::uint32_t names) {
    const std::uint32_t cells = CellsFor(SafeAdd(keyedNames_, names));
    std::uint32_t size = std::max(tableSize_, FirstTableSize);
    while (size < cells && size < LargestExpectedTable) size *= 2;
    if (size > tableSize_) GrowTable(size);
}

// A table of `size` cells, into which every cell of the old one is entered again.
void NameIndex::GrowTable(std::uint32_t size) {
    TaskMemoryBlock table(TaskAlloc(SafeMultiply(size, sizeof(Cell))));
    auto* cells = static_cast<Cell*>(table.Get());
    std::memset(cells, 0, size * sizeof(Cell));
    const auto* old = static_cast<const Cell*>(table_.Get());
    for (std::uint32_t at = 0; at < tableSize_; ++at) {
        if (old[at].positionPlusOne != 0) InsertIntoTable(cells, size, old[at]);
    }
    table_ = std::move(table);
    tableSize_ = size;
}

void NameIndex::InsertIntoTable(Cell* table, std::uint32_t size, Cell cell) noexcept {
    std::uint32_t at = cell.hash & (size - 1);
    while (table[at].positionPlusOne != 0) at = (at + 1) & (size - 1);
    table[at] = cell;
}

void NameIndex::Add(std::uint32_t position) noexcept {
    if (!pendingKeyed_) {
        unkeyed_.PushBack(position);  // room was reserved: no growth, no throw
        return;
    }
    InsertIntoTable(static_cast<Cell*>(table_.Get()), tableSize_, Cell{pendingHash_, position + 1});
    ++keyedNames_;
}

}  // namespace tq::pql
