// The process-wide state of the library: the deployment framework's loader and the registry of
// open transactions, made at the first use and destroyed at unload.
#pragma once

#include "api/RefnumMap.h"
#include "transport/Framework.h"

namespace tq::quorvel {

// One object, so that the order of destruction is fixed: the registry goes first and releases
// every assembly it still holds while the framework module that made them is loaded; then the
// loader goes. Destroyed while the library is being unloaded, the loader leaves the framework
// module loaded (no FreeLibrary under the loader lock); a state destroyed at any other time
// (tests make their own) unloads it.
struct LibraryState {
    transport::FrameworkLoader framework;
    RefnumMap registry;
};

// The loader of the library's one deployment framework. The first call (of this or of
// TransactionRegistry) makes the state and may throw std::bad_alloc; a later call tries again.
transport::FrameworkLoader& DeploymentFramework();

}  // namespace tq::quorvel
