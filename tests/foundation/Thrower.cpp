// A second module that throws an exception class of its own through the shared hierarchy, as
// the local engine libraries do.
#include "Thrower.h"

#include "foundation/Exceptions.h"

namespace {

class ForeignOutOfRange : public tq::pql::exception::OutOfRange2 {
public:
    ForeignOutOfRange() : OutOfRange2("thrown by another module") {}
    std::int32_t GetErrorCode() const noexcept override { return thrower::ForeignCode; }
};

}  // namespace

extern "C" __declspec(dllexport) void ThrowForeignException() { TQ_THROW(ForeignOutOfRange()); }
