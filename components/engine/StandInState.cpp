#include "StandInState.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "foundation/Exceptions.h"
#include "quorvel.h"

namespace engine_standin {

namespace {

// The engine cannot serve the request: the library then takes its remote route.
class EngineUnavailable : public tq::pql::exception::Exception {
public:
    const char* what() const noexcept override { return "The local engine is not available"; }
    std::int32_t GetErrorCode() const noexcept override { return QV_STATUS_LOCAL_UNAVAILABLE; }
};

// A failure of the engine with a code of its own; the library knows nothing of this class.
class EngineFault : public tq::pql::exception::Exception {
public:
    explicit EngineFault(std::int32_t code) : code_(code) {}
    const char* what() const noexcept override { return "The local engine failed"; }
    std::int32_t GetErrorCode() const noexcept override { return code_; }

private:
    std::int32_t code_;
};

}  // namespace

void StandInState::SetControl(const Control& control) {
    std::lock_guard<std::mutex> lock(mutex_);
    control_ = control;
}

void StandInState::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    control_ = Control();
    // The reference count is left alone, since holders from before the reset still have to release
    // theirs.
    calls_.clear();
}

void StandInState::RequireRunning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Decline passes here, so a caller can obtain the object and then fail at its first operation.
    if (control_.behaviour == Behaviour::NotRunning) TQ_THROW(EngineUnavailable());
}

bool StandInState::Answer(const Call& call) {
    Control control;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Logged before the outcome is chosen, so calls that end in an exception are counted too.
        calls_.push_back(call);
        // The copy lets the lock go before anything is thrown, and one call sees one consistent
        // control even if a test changes it meanwhile.
        control = control_;
    }
    switch (control.behaviour) {
    case Behaviour::Accept: return control.answer;
    case Behaviour::ThrowOwnCode: TQ_THROW(EngineFault(control.code));
    case Behaviour::ThrowBadAlloc: throw std::bad_alloc();
    case Behaviour::ThrowStandard: throw std::runtime_error("not an exception of the hierarchy");
    // Reached when a caller still holds the object after control went back to NotRunning.
    case Behaviour::NotRunning:
    case Behaviour::Decline: break;
    }
    TQ_THROW(EngineUnavailable());
}

std::uint32_t StandInState::CallCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::uint32_t>(calls_.size());
}

bool StandInState::GetCall(std::uint32_t index, Call& call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= calls_.size()) return false;
    call = calls_[index];
    return true;
}

Call MakeCall(Operation operation) {
    // Zero-initialised, so arguments an operation does not use read as zero.
    Call call{};
    call.operation = operation;
    return call;
}

void RecordPath(Call& call, const tq::pql::StringBase<tq::pql::wchar>& path) {
    // One unit is kept for the terminator: a path of 300 units is stored as 255 plus the zero,
    // while pathLength stays 300.
    const std::uint32_t length = std::min<std::uint32_t>(path.Size(), PathCapacity - 1);
    if (length != 0) std::memcpy(call.path, path.CStr(), length * sizeof(tq::pql::wchar));
    call.path[length] = 0;
    call.pathLength = path.Size();
}

void RecordValue(Call& call, const void* data, std::uint32_t size) {
    // Only the address is kept, for comparison; the bytes to inspect later are those copied into
    // value.
    call.data = data;
    call.size = size;
    if (data != nullptr && size != 0) std::memcpy(call.value, data, std::min(size, ValueCapacity));
}

}  // namespace engine_standin
