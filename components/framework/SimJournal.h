// The journal of every call the stand-in receives: kept in memory, or in the store's file
// journal.bin, in one format. Each call appends one record; a record of an assembly's data
// carries only what changed since the record that last carried that assembly's data, when that
// is shorter. The journal is bounded (SimJournalMaxRecords, SimJournalMaxBytes): readers see the
// newest records within the bound, and appending drops older records whole now and then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SimControl.h"
#include "SimModel.h"

namespace tq::sim {

// The journal's file in the store folder.
constexpr wchar_t JournalFileName[] = L"journal.bin";

// Where the journal last recorded an assembly's data; kept by the assembly, so that its next
// record can carry only the change.
struct JournalOrigin {
    std::uint32_t epoch = 0;    // the journal's identity when it was written; 0: no record
    std::uint32_t seq = 0;      // that record's number
    std::uint32_t cost = 0;     // bytes a reader moves rebuilding the data from the nearest whole copy
    std::uint32_t version = 0;  // the version of the assembly's data that the record holds
};

// A journal entry being filled by the call it records.
struct CallRecord {
    SimJournalEntry entry;
    const Bytes* data = nullptr;      // the assembly's data as the call left it; lives through the call
    JournalOrigin* origin = nullptr;  // the journal's last record of that assembly's data
    std::uint32_t version = 0;        // the version of `data`
    bool changeKnown = false;         // the data differs from the origin's record only between:
    std::uint32_t prefix = 0;         // this many bytes kept at the start
    std::uint32_t suffix = 0;         // and this many at the end
    explicit CallRecord(const char* call);
    void SetTarget(const std::u16string& target);
    // The assembly's parts; its data unchanged since the origin's record when the versions agree.
    void SetAssembly(const std::u16string& name, const Bytes& typeId, const Bytes& data, const std::u16string& checksum,
                     JournalOrigin* origin, std::uint32_t version);
    void SetChange(std::uint32_t prefix, std::uint32_t suffix);
};

// The length of the common prefix of `before` and `after`, and of the common suffix of what
// follows it: what a change from one to the other keeps.
void CommonEnds(const Bytes& before, const std::uint8_t* after, std::size_t afterSize, std::uint32_t& prefix,
                std::uint32_t& suffix);

// Appends the record to the journal (the store's journal file when a store is set) and makes it
// its assembly's origin, under the journal's own lock: no lock of a controller is needed or
// taken. Records that calls of this process hand to the store's journal at the same time are
// appended together; the call returns once its record is written.
void Journal(const CallRecord& record);
// Whether calls are journaled (on after loading and after ResetAll).
void SetJournaling(bool enabled);
bool Journaling();
// Forgets the journal kept in memory (ResetAll removes the store's file).
void ClearMemoryJournal();

// One record as read: where its parts lie in the journal's bytes.
struct RecordView {
    std::uint32_t epoch;
    std::uint32_t seq;
    std::uint32_t base;      // seq of the record whose data this one changes; seq when whole
    std::uint32_t dataSize;  // size of the data the call saw
    std::size_t entry;       // offset of the entry
    std::size_t change;      // offset of the data, or of the change (prefix, suffix, middle bytes)
    std::size_t end;         // offset after the record
};

// The journal as a reader sees it: the records within the bound, oldest first.
class JournalSnapshot {
public:
    JournalSnapshot() = default;
    explicit JournalSnapshot(Bytes bytes);
    std::size_t Count() const { return records_.size() - first_; }
    SimJournalEntry Entry(std::size_t index) const;
    Bytes Data(std::size_t index) const;

    // The bytes of the journal without its records before `index` (of those within the bound),
    // records whose base goes written whole.
    Bytes From(std::size_t index) const;

private:
    Bytes DataOf(std::size_t record) const;

    Bytes bytes_;
    std::vector<RecordView> records_;  // every whole record
    std::size_t first_ = 0;            // the first record within the bound
};

JournalSnapshot ReadJournal();
// Moves at most `capacity` of the oldest entries out of the journal; controllers and settings stay.
std::vector<SimJournalEntry> TakeJournal(std::size_t capacity);

}  // namespace tq::sim
