#include "api/LibraryState.h"

namespace tq::quorvel {

namespace {

LibraryState state;

}  // namespace

RefnumMap& TransactionRegistry() noexcept { return state.registry; }

transport::FrameworkLoader& DeploymentFramework() noexcept { return state.framework; }

}  // namespace tq::quorvel
