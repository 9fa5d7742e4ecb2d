// What both stand-in engine libraries share: the control set by the tests, the record of the
// calls received, the count of references held outside, and the exceptions they throw. Each
// library links its own copy, so each has its own state.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "EngineStandIn.h"
#include "foundation/StringBase.h"

namespace engine_standin {

class StandInState {
public:
    void SetControl(const Control& control);
    void Reset();

    // Throws the unavailable exception unless the engine runs.
    void RequireRunning() const;
    // Records the call, then answers as the control says: returns `answer` or throws.
    bool Answer(const Call& call);

    std::uint32_t CallCount() const;
    bool GetCall(std::uint32_t index, Call& call) const;

    void AddReference() { references_.fetch_add(1); }
    void DropReference() { references_.fetch_sub(1); }
    std::int32_t LiveReferences() const { return references_.load(); }

private:
    mutable std::mutex mutex_;
    Control control_;
    std::vector<Call> calls_;
    std::atomic<std::int32_t> references_{0};
};

// A call record for `operation` with no arguments.
Call MakeCall(Operation operation);
// Copies the path into the record, cut to its capacity.
void RecordPath(Call& call, const tq::pql::StringBase<tq::pql::wchar>& path);
// Copies the value pointer, size and first bytes into the record.
void RecordValue(Call& call, const void* data, std::uint32_t size);

}  // namespace engine_standin
