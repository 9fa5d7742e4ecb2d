// Test seam of the system-call tables (ModuleCalls, osdep's SystemCalls).
#pragma once

namespace tq::pql {

// Replaces a process-wide table of system calls for one scope and puts the previous one back
// at its end.
template <class Table, Table& (*GetTable)()>
class ScopedTable {
public:
    explicit ScopedTable(const Table& replacement) : saved_(GetTable()) { GetTable() = replacement; }
    ~ScopedTable() { GetTable() = saved_; }
    ScopedTable(const ScopedTable&) = delete;
    ScopedTable& operator=(const ScopedTable&) = delete;

private:
    Table saved_;
};

}  // namespace tq::pql
