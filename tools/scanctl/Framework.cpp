#include "Framework.h"

#include "ScanCtl.h"

namespace scanctl {

namespace host = tq::quorvel::host;

namespace {

void Check(qv_status status) {
    if (status != QV_STATUS_OK) throw StatusError(status);
}

}  // namespace

void LoadFramework() { Check(host::LoadFramework()); }

std::vector<std::uint8_t> FetchConfigurationData(const std::u16string& target) {
    std::vector<std::uint8_t> bytes;
    Check(host::ReadConfiguration(target, bytes));
    return bytes;
}

}  // namespace scanctl
