#include "api/LibraryState.h"

namespace tq::quorvel {

namespace {

// Made by the first export that needs it, never while the library is being loaded; destroyed
// at unload, when it calls nothing of another module (api/LibraryState.h).
LibraryState& State() {
    static LibraryState state;
    return state;
}

}  // namespace

RefnumMap& TransactionRegistry() { return State().registry; }

transport::FrameworkLoader& DeploymentFramework() { return State().framework; }

}  // namespace tq::quorvel
