#include "api/LibraryState.h"

#include "osdep/HostInfo.h"

namespace tq::quorvel {

// Asking for the host information's state creates it (with the resolver binding before it)
// if it does not exist yet; the answer itself does not matter here.
LibraryState::LibraryState() { pql::osdep::HostInfo::HasInstance(); }

namespace {

LibraryState state;

}  // namespace

RefnumMap& TransactionRegistry() noexcept { return state.registry; }

transport::FrameworkLoader& DeploymentFramework() noexcept { return state.framework; }

}  // namespace tq::quorvel
