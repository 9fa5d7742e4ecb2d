#include "transport/Revision.h"

#include "transport/FrameworkCalls.h"

namespace tq::quorvel::transport {

Revision Revision::Of(IylAssembly& assembly) noexcept {
    Revision revision;
    revision.present_ = true;
    if (calls::GetDeployedText(assembly, revision.text_.Put()) < 0) {
        revision.text_.Reset();
    }
    return revision;
}

bool Revision::operator==(const Revision& other) const noexcept {
    if (present_ != other.present_) {
        return false;
    }
    const wchar_t* a = text_.Get() != nullptr ? text_.Get() : L"";
    const wchar_t* b = other.text_.Get() != nullptr ? other.text_.Get() : L"";
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace tq::quorvel::transport
