// Map: record format (heads, tails, changes), reading (records, bound, data), the journal's bytes
// in memory and in the store's file, appending, compaction, the readers.
//
// Format: records one after the other, each a head, a body and a tail. The body is the entry,
// then either the data whole or a change against the data of an earlier record (its base):
// prefix and suffix lengths kept from the base and the bytes between them. The tail repeats the
// record's size and number, so that a writer checks the last record from the file's end alone.
// Records are numbered consecutively; the epoch, chosen when an empty journal gets its first
// record, tells journals apart, so that an assembly's origin never names a record of another.
#include "SimJournal.h"

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "SimState.h"
#include "SimStore.h"
#include "osdep/CriticalSection.h"

namespace tq::sim {

namespace {

constexpr std::uint32_t HeadMagic = 0x524A5351;  // "QSJR"
constexpr std::uint32_t TailMagic = 0x454A5351;  // "QSJE"
constexpr std::size_t EntrySize = sizeof(SimJournalEntry);
constexpr std::size_t ChangeSize = 2 * sizeof(std::uint32_t);  // prefix and suffix lengths

struct Head {
    std::uint32_t magic;
    std::uint32_t epoch;
    std::uint32_t seq;
    std::uint32_t base;  // seq itself when the data is whole
    std::uint32_t bodySize;
    std::uint32_t dataSize;
    std::uint32_t bodyCrc;
};
struct Tail {
    std::uint32_t magic;
    std::uint32_t recordSize;
    std::uint32_t seq;
};
static_assert(sizeof(Head) == 28 && sizeof(Tail) == 12, "heads and tails have no padding");
constexpr std::size_t Framing = sizeof(Head) + sizeof(Tail);

template <typename T>
T Get(const Bytes& bytes, std::size_t at) {
    T value;
    std::memcpy(&value, &bytes[at], sizeof value);
    return value;
}

std::uint32_t Crc(const std::uint8_t* bytes, std::size_t size) {
    return static_cast<std::uint32_t>(crc32(0L, bytes, static_cast<uInt>(size)));
}

// The bytes a record's body carries after its entry: the data whole (prefix and suffix 0), or a
// change: the data is base[0, prefix) + middle + the base's last `suffix` bytes.
struct Change {
    std::uint32_t prefix = 0;
    std::uint32_t suffix = 0;
    const std::uint8_t* middle = nullptr;
    std::uint32_t middleSize = 0;
};

Change Whole(const Bytes& data) { return Change{0, 0, data.data(), static_cast<std::uint32_t>(data.size())}; }

const Bytes& DataOf(const CallRecord& record) {
    static const Bytes none;
    return record.data != nullptr ? *record.data : none;
}

// Appends one record to `out`; the data is whole when base == seq.
void Encode(Bytes& out, const Head& fields, const SimJournalEntry& entry, const Change& change) {
    const std::size_t start = out.size();
    const bool whole = fields.base == fields.seq;
    const std::size_t bodySize = EntrySize + (whole ? 0 : ChangeSize) + change.middleSize;
    out.resize(start + sizeof(Head) + bodySize + sizeof(Tail));
    std::uint8_t* body = &out[start + sizeof(Head)];
    std::memcpy(body, &entry, EntrySize);
    std::uint8_t* rest = body + EntrySize;
    if (!whole) {
        std::memcpy(rest, &change.prefix, sizeof change.prefix);
        std::memcpy(rest + sizeof change.prefix, &change.suffix, sizeof change.suffix);
        rest += ChangeSize;
    }
    if (change.middleSize != 0) std::memcpy(rest, change.middle, change.middleSize);
    Head head = fields;
    head.magic = HeadMagic;
    head.bodySize = static_cast<std::uint32_t>(bodySize);
    head.bodyCrc = Crc(body, bodySize);
    std::memcpy(&out[start], &head, sizeof head);
    const Tail tail{TailMagic, static_cast<std::uint32_t>(Framing + bodySize), fields.seq};
    std::memcpy(&out[out.size() - sizeof tail], &tail, sizeof tail);
}

// Whether the change of the record fits its base (the records before it) and its body.
bool ChangeFits(const Bytes& bytes, const std::vector<RecordView>& before, const Head& head, const RecordView& view) {
    if (before.empty() || head.base < before.front().seq || head.base >= head.seq ||
        head.bodySize < EntrySize + ChangeSize) {
        return false;
    }
    const RecordView& base = before[head.base - before.front().seq];
    const std::uint64_t kept =
        std::uint64_t{Get<std::uint32_t>(bytes, view.change)} + Get<std::uint32_t>(bytes, view.change + 4);
    return kept <= head.dataSize && kept <= base.dataSize &&
           head.bodySize == EntrySize + ChangeSize + (head.dataSize - kept);
}

// The record at `at`, when it is whole and follows `before`.
bool ReadRecord(const Bytes& bytes, std::size_t at, const std::vector<RecordView>& before, RecordView& view) {
    if (bytes.size() - at < Framing + EntrySize) return false;
    const Head head = Get<Head>(bytes, at);
    const std::size_t body = at + sizeof(Head);
    if (head.magic != HeadMagic || head.bodySize < EntrySize || bytes.size() - at - Framing < head.bodySize) {
        return false;
    }
    const std::size_t end = body + head.bodySize + sizeof(Tail);
    const Tail tail = Get<Tail>(bytes, end - sizeof(Tail));
    if (tail.magic != TailMagic || tail.recordSize != end - at || tail.seq != head.seq ||
        Crc(&bytes[body], head.bodySize) != head.bodyCrc) {
        return false;
    }
    if (!before.empty() && (head.epoch != before.front().epoch || head.seq != before.back().seq + 1)) return false;
    view = RecordView{head.epoch, head.seq, head.base, head.dataSize, body, body + EntrySize, end};
    if (head.base == head.seq) return head.bodySize == EntrySize + head.dataSize;
    return ChangeFits(bytes, before, head, view);
}

// The whole records from the start; reading stops at the first one that is not (a torn last
// record, written by a process that ended in the middle of it).
std::vector<RecordView> Parse(const Bytes& bytes) {
    std::vector<RecordView> records;
    RecordView view{};
    for (std::size_t at = 0; at < bytes.size() && ReadRecord(bytes, at, records, view); at = view.end) {
        records.push_back(view);
    }
    return records;
}

// The first of the newest records that fit the bound; the newest record always does.
std::size_t FirstWithinBound(const std::vector<RecordView>& records) {
    std::size_t first = records.size();
    std::uint64_t size = 0;
    while (first > 0) {
        const std::uint64_t next = EntrySize + records[first - 1].dataSize;
        const std::size_t count = records.size() - first;
        if (count > 0 && (count >= SimJournalMaxRecords || size + next > SimJournalMaxBytes)) break;
        size += next;
        --first;
    }
    return first;
}

}  // namespace

// ---- Snapshot ---------------------------------------------------------------------------

JournalSnapshot::JournalSnapshot(Bytes bytes) : bytes_(std::move(bytes)), records_(Parse(bytes_)) {
    first_ = FirstWithinBound(records_);
}

SimJournalEntry JournalSnapshot::Entry(std::size_t index) const {
    return Get<SimJournalEntry>(bytes_, records_.at(first_ + index).entry);
}

Bytes JournalSnapshot::Data(std::size_t index) const { return DataOf(first_ + index); }

Bytes JournalSnapshot::DataOf(std::size_t record) const {
    std::vector<std::size_t> chain{record};
    while (records_[chain.back()].base != records_[chain.back()].seq) {
        chain.push_back(records_[chain.back()].base - records_.front().seq);
    }
    const RecordView& whole = records_[chain.back()];
    const auto start = bytes_.begin() + static_cast<std::ptrdiff_t>(whole.change);
    Bytes data(start, start + whole.dataSize);
    // Each change in place: the prefix stays, the suffix moves, the middle goes in between.
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        const RecordView& r = records_[*it];
        const auto prefix = Get<std::uint32_t>(bytes_, r.change);
        const auto suffix = Get<std::uint32_t>(bytes_, r.change + 4);
        const auto middle = bytes_.begin() + static_cast<std::ptrdiff_t>(r.change + ChangeSize);
        data.erase(data.begin() + prefix, data.end() - suffix);
        data.insert(data.begin() + prefix, middle, middle + (r.dataSize - prefix - suffix));
    }
    return data;
}

Bytes JournalSnapshot::From(std::size_t index) const {
    const std::size_t keep = first_ + index;
    Bytes out;
    for (std::size_t i = keep; i < records_.size(); ++i) {
        const RecordView& r = records_[i];
        if (r.base == r.seq || r.base - records_.front().seq >= keep) {
            out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(r.entry - sizeof(Head)),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(r.end));
            continue;
        }
        const Bytes data = DataOf(i);
        Encode(out, Head{0, r.epoch, r.seq, r.seq, 0, r.dataSize, 0}, Get<SimJournalEntry>(bytes_, r.entry),
               Whole(data));
    }
    return out;
}

namespace {

// ---- The journal's bytes ----------------------------------------------------------------

class JournalBytes {
public:
    virtual ~JournalBytes() = default;
    virtual bool Size(std::uint64_t& size) = 0;
    virtual bool ReadAt(std::uint64_t offset, void* out, std::size_t size) = 0;
    // All the bytes or none.
    virtual bool Append(const Bytes& bytes) = 0;
    virtual bool Truncate(std::uint64_t size) = 0;
    virtual bool ReadAll(Bytes& bytes) = 0;
    virtual bool Replace(const Bytes& bytes) = 0;
};

class MemoryBytes : public JournalBytes {
public:
    explicit MemoryBytes(Bytes& bytes) : bytes_(bytes) {}
    bool Size(std::uint64_t& size) override {
        size = bytes_.size();
        return true;
    }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t size) override {
        if (offset > bytes_.size() || bytes_.size() - offset < size) return false;
        std::memcpy(out, &bytes_[static_cast<std::size_t>(offset)], size);
        return true;
    }
    bool Append(const Bytes& bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    bool Truncate(std::uint64_t size) override {
        bytes_.resize(static_cast<std::size_t>(size));
        return true;
    }
    bool ReadAll(Bytes& bytes) override {
        bytes = bytes_;
        return true;
    }
    bool Replace(const Bytes& bytes) override {
        bytes_ = bytes;
        return true;
    }

private:
    Bytes& bytes_;
};

// The store's journal file, open while the object lives (under the journal's lock). A reader
// does not create it: a missing file is an empty journal.
class FileBytes : public JournalBytes {
public:
    FileBytes(std::wstring path, bool create)
        : path_(std::move(path)),
          file_(pql::osdep::FromCreate(
              CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
        const DWORD error = !file_ ? GetLastError() : ERROR_SUCCESS;
        missing_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    bool Size(std::uint64_t& size) override {
        LARGE_INTEGER value{};
        size = 0;
        if (missing_) return true;
        if (!file_ || !GetFileSizeEx(file_.Get(), &value)) return false;
        size = static_cast<std::uint64_t>(value.QuadPart);
        return true;
    }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t size) override {
        DWORD read = 0;
        return Seek(offset, FILE_BEGIN) && ReadFile(file_.Get(), out, static_cast<DWORD>(size), &read, nullptr) &&
               read == size;
    }
    bool Append(const Bytes& bytes) override;
    bool Truncate(std::uint64_t size) override {
        return size == 0 && missing_ ? true : Seek(size, FILE_BEGIN) && SetEndOfFile(file_.Get());
    }
    bool ReadAll(Bytes& bytes) override;
    bool Replace(const Bytes& bytes) override {
        file_.Reset();
        return ReplaceFileBytes(path_, bytes);
    }

private:
    bool Seek(std::uint64_t offset, DWORD from) {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(offset);
        return file_ && SetFilePointerEx(file_.Get(), to, nullptr, from);
    }

    std::wstring path_;
    pql::osdep::UniqueHandle file_;
    bool missing_ = false;
};

bool FileBytes::Append(const Bytes& bytes) {
    std::uint64_t size = 0;
    if (missing_ || !Size(size) || !Seek(size, FILE_BEGIN)) return false;
    DWORD written = 0;
    if (WriteFile(file_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size()) {
        return true;
    }
    Truncate(size);  // a part written goes again
    return false;
}

bool FileBytes::ReadAll(Bytes& bytes) {
    std::uint64_t size = 0;
    if (!Size(size) || size > 0x10000000) return false;
    bytes.assign(static_cast<std::size_t>(size), 0);
    return bytes.empty() || ReadAt(0, bytes.data(), bytes.size());
}

// ---- Appending --------------------------------------------------------------------------

// A call whose record is to be appended: its record, and, while it waits in the queue of the
// store's journal, whether its turn came.
struct PendingCall {
    enum : LONG { Queued, Written, Leading };
    const CallRecord& record;
    PendingCall* next = nullptr;  // the call of the same batch that this one wakes once woken
    volatile LONG state = Queued;
};

// The journal's first and last record numbers, from its heads and its last tail.
struct Ends {
    bool empty = true;
    std::uint32_t epoch = 0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint64_t size = 0;
};

// The ends read from the first head and the last record's tail and head alone: false when the
// last record is not whole as far as those tell (or the journal cannot be read).
bool ReadEnds(JournalBytes& journal, Ends& ends) {
    if (!journal.Size(ends.size)) return false;
    if (ends.size == 0) return true;
    Tail tail{};
    Head last{};
    Head first{};
    if (ends.size < Framing + EntrySize || !journal.ReadAt(ends.size - sizeof tail, &tail, sizeof tail) ||
        tail.magic != TailMagic || tail.recordSize > ends.size || tail.recordSize < Framing + EntrySize) {
        return false;
    }
    if (!journal.ReadAt(ends.size - tail.recordSize, &last, sizeof last) || last.magic != HeadMagic ||
        last.seq != tail.seq || last.bodySize + Framing != tail.recordSize) {
        return false;
    }
    if (!journal.ReadAt(0, &first, sizeof first) || first.magic != HeadMagic || first.epoch != last.epoch ||
        first.seq > last.seq) {
        return false;
    }
    ends = Ends{false, last.epoch, first.seq, last.seq, ends.size};
    return true;
}

// Cuts the journal back to its whole records (after an append that a process did not finish).
bool Repair(JournalBytes& journal, Ends& ends) {
    Bytes bytes;
    if (!journal.ReadAll(bytes)) return false;
    const std::vector<RecordView> records = Parse(bytes);
    const std::uint64_t end = records.empty() ? 0 : records.back().end;
    if (!journal.Truncate(end)) return false;
    ends = records.empty() ? Ends{} : Ends{false, records.front().epoch, records.front().seq, records.back().seq, end};
    return true;
}

std::uint32_t NewEpoch() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const std::uint32_t parts[] = {static_cast<std::uint32_t>(now.LowPart), static_cast<std::uint32_t>(now.HighPart),
                                   GetCurrentProcessId(), GetCurrentThreadId(), GetTickCount()};
    const std::uint32_t epoch = Crc(reinterpret_cast<const std::uint8_t*>(parts), sizeof parts);
    return epoch != 0 ? epoch : 1;
}

// The record of `record` as the next after `ends`: a change against its origin's record when
// the change is known, that record is still in the journal, the change is shorter than the data,
// and rebuilding the data stays within the data's size; else whole. `cost` receives the origin's
// cost to be.
void EncodeNext(Bytes& out, const Ends& ends, std::uint32_t epoch, const CallRecord& record, std::uint32_t& cost) {
    const std::uint32_t seq = ends.empty ? 1 : ends.last + 1;
    const JournalOrigin* origin = record.origin;
    const Bytes& data = DataOf(record);
    const Head whole{0, epoch, seq, seq, 0, static_cast<std::uint32_t>(data.size()), 0};
    cost = 0;
    if (!record.changeKnown || origin == nullptr || ends.empty || origin->epoch != epoch || origin->seq < ends.first ||
        origin->seq > ends.last) {
        Encode(out, whole, record.entry, Whole(data));
        return;
    }
    const Change change{record.prefix, record.suffix, data.data() + record.prefix,
                        static_cast<std::uint32_t>(data.size() - record.prefix - record.suffix)};
    const std::uint64_t rebuild = std::uint64_t{origin->cost} + change.suffix + change.middleSize + ChangeSize;
    if (ChangeSize + change.middleSize >= data.size() || rebuild > data.size()) {
        Encode(out, whole, record.entry, Whole(data));
        return;
    }
    cost = static_cast<std::uint32_t>(rebuild);
    Head changed = whole;
    changed.base = origin->seq;
    Encode(out, changed, record.entry, change);
}

// Rewrites the journal with only the records within the bound.
void Compact(JournalBytes& journal) {
    Bytes bytes;
    if (journal.ReadAll(bytes)) {
        journal.Replace(JournalSnapshot(std::move(bytes)).From(0));
    }
}

// Appends the calls' records in their order, one after the other, with one write: each becomes
// its assembly's origin (none when the write failed).
void AppendTo(JournalBytes& journal, PendingCall* const* calls, std::size_t count) {
    Ends ends;
    if (!ReadEnds(journal, ends) && !Repair(journal, ends)) return;  // unreadable: the journal stays as it is
    const std::uint32_t epoch = ends.empty ? NewEpoch() : ends.epoch;
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        const CallRecord* record = &calls[i]->record;
        const std::size_t start = out.size();
        const std::uint32_t seq = ends.empty ? 1 : ends.last + 1;
        std::uint32_t cost = 0;
        EncodeNext(out, ends, epoch, *record, cost);
        if (record->origin != nullptr) *record->origin = JournalOrigin{epoch, seq, cost, record->version};
        ends = Ends{false, epoch, ends.empty ? seq : ends.first, seq, ends.size + (out.size() - start)};
    }
    if (!journal.Append(out)) {
        for (std::size_t i = 0; i < count; ++i) {
            if (calls[i]->record.origin != nullptr) calls[i]->record.origin->epoch = 0;
        }
        return;
    }
    const std::uint64_t records = std::uint64_t{ends.last} - ends.first + 1;
    if (records > 2 * SimJournalMaxRecords || ends.size > 2 * SimJournalMaxBytes) Compact(journal);
}

// ---- State ------------------------------------------------------------------------------

std::atomic<bool> journaling{true};

// The journal kept in memory and its lock, held only while a record is appended or the journal
// is read: calls on different controllers meet here and nowhere else.
struct MemoryJournalState {
    tq::pql::osdep::CriticalSection section;
    Bytes bytes;
};
MemoryJournalState memoryJournal;

class MemoryJournalGuard : tq::pql::osdep::CriticalSectionGuard {
public:
    MemoryJournalGuard() : CriticalSectionGuard(memoryJournal.section) {}
};

// Runs `work` on the journal's bytes under the journal's own lock: the lock of the store's
// journal file when `folder` names a store, across processes (the file is opened for the call
// and closed after it, so that between calls nothing holds it open), else the memory journal's.
// False when that lock cannot be had.
bool WithJournal(const std::wstring& folder, bool create, const std::function<void(JournalBytes&)>& work) {
    if (folder.empty()) {
        MemoryJournalGuard guard;
        MemoryBytes bytes(memoryJournal.bytes);
        work(bytes);
        return true;
    }
    const std::wstring path = folder + JournalFileName;
    StoreLock lock(path);
    if (!lock.Held()) return false;
    FileBytes bytes(path, create);
    work(bytes);
    return true;
}

// Appends the calls' records under the journal's lock; records that cannot be appended leave
// their assemblies without an origin, so that their next records are whole.
void AppendRecords(const StoreFolderName& store, PendingCall* const* calls, std::size_t count) {
    try {
        const std::wstring folder(store.text, store.length);
        if (WithJournal(folder, true, [&](JournalBytes& journal) { AppendTo(journal, calls, count); })) return;
    } catch (const std::exception&) {
        // Memory ran out: the calls go unrecorded.
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (calls[i]->record.origin != nullptr) calls[i]->record.origin->epoch = 0;
    }
}

// The calls of this process whose records go to the store's journal, appended in turns: while
// one thread appends, the calls of other threads queue, and the next append takes them all at
// once, so that the journal's mutex and file are taken once for many calls. A call returns once
// its record is in the file, so that readers in other processes see it then.
//
// A queued call waits on its own word (PendingCall::state), never on a lock or a condition that
// the other calls share: the appending thread wakes each call of its batch alone, and hands the
// next append to the first call queued meanwhile, so that waking a batch sets off no crowd of
// threads taking one lock again (which costs most where waiting threads share one queue, as
// under Wine, where 64 of them spent most of their time spinning there).
struct PendingCalls {
    SRWLOCK lock = SRWLOCK_INIT;      // held only to queue a call or to take the queue
    std::vector<PendingCall*> queue;  // queued, not yet taken by an append
    std::vector<PendingCall*> taken;  // the batch of the append under way (its thread's alone)
    bool appending = false;
};
PendingCalls pending;

class PendingGuard {
public:
    PendingGuard() { AcquireSRWLockExclusive(&pending.lock); }
    ~PendingGuard() { ReleaseSRWLockExclusive(&pending.lock); }
    PendingGuard(const PendingGuard&) = delete;
    PendingGuard& operator=(const PendingGuard&) = delete;
};

// Tells a queued call that its record is written, or that the next append is its to make. The
// call may return as soon as it sees the new state, so nothing of it is read after the change.
void Signal(PendingCall& call, LONG state) {
    InterlockedExchange(&call.state, state);
    WakeByAddressSingle(const_cast<LONG*>(&call.state));
}

// Waits until the state of the queued call is no longer Queued; answers the new state.
LONG WaitWhileQueued(PendingCall& call) {
    LONG queued = PendingCall::Queued;
    LONG state;
    while ((state = InterlockedCompareExchange(&call.state, 0, 0)) == PendingCall::Queued) {
        WaitOnAddress(&call.state, &queued, sizeof queued, INFINITE);
    }
    return state;
}

// Appends the record of `call` to the store's journal in `folder`, together with those of the
// calls queued meanwhile.
void JournalToStore(const StoreFolderName& folder, PendingCall& call) {
    bool leading = false;
    {
        PendingGuard guard;
        try {
            pending.queue.push_back(&call);
        } catch (const std::exception&) {
            // Memory ran out: the call goes unrecorded, and its assembly's next record is whole.
            if (call.record.origin != nullptr) call.record.origin->epoch = 0;
            return;
        }
        leading = !pending.appending;
        pending.appending = true;
    }
    if (!leading && WaitWhileQueued(call) == PendingCall::Written) {
        if (call.next != nullptr) Signal(*call.next, PendingCall::Written);
        return;
    }
    // This call's record is in the queue: the batch taken now holds it.
    {
        PendingGuard guard;
        pending.taken.swap(pending.queue);
    }
    AppendRecords(folder, pending.taken.data(), pending.taken.size());
    // The other calls of the batch are woken one after the other, each by the one before it,
    // so that they go on one by one rather than all at the same moment.
    PendingCall* first = nullptr;
    PendingCall** link = &first;
    for (PendingCall* other : pending.taken) {
        if (other == &call) continue;
        *link = other;
        link = &other->next;
    }
    pending.taken.clear();
    {
        PendingGuard guard;
        if (pending.queue.empty()) {
            pending.appending = false;
        } else {
            Signal(*pending.queue.front(), PendingCall::Leading);
        }
    }
    if (first != nullptr) Signal(*first, PendingCall::Written);
}

}  // namespace

// ---- Records ----------------------------------------------------------------------------

CallRecord::CallRecord(const char* call) : entry() {
    std::strncpy(entry.call, call, SimCallCapacity - 1);
    entry.command = -1;
    entry.deployMode = -1;
}

void CallRecord::SetTarget(const std::u16string& target) { CopyText(target, entry.target, SimTextCapacity); }

void CallRecord::SetAssembly(const std::u16string& name, const Bytes& typeId, const Bytes& bytes,
                             const std::u16string& checksum, JournalOrigin* of, std::uint32_t dataVersion) {
    CopyText(name, entry.assemblyName, SimTextCapacity);
    std::memcpy(entry.typeId, typeId.data(), typeId.size() < 16 ? typeId.size() : 16);
    CopyText(checksum, entry.checksumText, SimChecksumCapacity);
    entry.dataSize = static_cast<std::uint32_t>(bytes.size());
    data = &bytes;
    origin = of;
    version = dataVersion;
    changeKnown = false;
    if (of != nullptr && of->version == dataVersion) SetChange(entry.dataSize, 0);
}

void CallRecord::SetChange(std::uint32_t kept, std::uint32_t keptAtEnd) {
    changeKnown = true;
    prefix = kept;
    suffix = keptAtEnd;
}

void CommonEnds(const Bytes& before, const std::uint8_t* after, std::size_t afterSize, std::uint32_t& prefix,
                std::uint32_t& suffix) {
    // Blocks by memcmp first, then the bytes of the block that differs.
    constexpr std::size_t Block = 256;
    const std::uint8_t* a = before.data();
    const std::size_t shorter = before.size() < afterSize ? before.size() : afterSize;
    std::size_t p = 0;
    while (shorter - p >= Block && std::memcmp(a + p, after + p, Block) == 0) p += Block;
    while (p < shorter && a[p] == after[p]) ++p;
    const std::uint8_t* aEnd = a + before.size();
    const std::uint8_t* bEnd = after + afterSize;
    const std::size_t left = shorter - p;
    std::size_t s = 0;
    while (left - s >= Block && std::memcmp(aEnd - s - Block, bEnd - s - Block, Block) == 0) s += Block;
    while (s < left && *(aEnd - s - 1) == *(bEnd - s - 1)) ++s;
    prefix = static_cast<std::uint32_t>(p);
    suffix = static_cast<std::uint32_t>(s);
}

// ---- Journal ----------------------------------------------------------------------------

void SetJournaling(bool enabled) { journaling.store(enabled); }

bool Journaling() { return journaling.load(); }

void ClearMemoryJournal() {
    MemoryJournalGuard guard;
    Bytes().swap(memoryJournal.bytes);
}

void Journal(const CallRecord& record) {
    if (!journaling.load()) return;
    PendingCall call{record};
    StoreFolderName folder;
    ReadStoreFolder(folder);
    if (folder.length != 0) {
        JournalToStore(folder, call);
        return;
    }
    // In memory an append is short: the call appends its own record.
    PendingCall* const one = &call;
    AppendRecords(folder, &one, 1);
}

JournalSnapshot ReadJournal() {
    Bytes bytes;
    WithJournal(StoreFolder(), false, [&](JournalBytes& journal) {
        if (!journal.ReadAll(bytes)) bytes.clear();
    });
    return JournalSnapshot(std::move(bytes));
}

std::vector<SimJournalEntry> TakeJournal(std::size_t capacity) {
    std::vector<SimJournalEntry> taken;
    WithJournal(StoreFolder(), false, [&](JournalBytes& journal) {
        Bytes bytes;
        if (!journal.ReadAll(bytes)) return;
        const JournalSnapshot snapshot(std::move(bytes));
        const std::size_t count = snapshot.Count() < capacity ? snapshot.Count() : capacity;
        if (count == 0 || !journal.Replace(snapshot.From(count))) return;
        for (std::size_t i = 0; i < count; ++i) taken.push_back(snapshot.Entry(i));
    });
    return taken;
}

}  // namespace tq::sim
