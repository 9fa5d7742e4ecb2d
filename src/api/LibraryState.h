// The process-wide state of the library: the deployment framework's loader and the registry of
// open transactions, created at load (static initialisation) and destroyed at unload.
#pragma once

#include "api/RefnumMap.h"
#include "transport/Framework.h"

namespace tq::quorvel {

// One object, so that the order of destruction is fixed: the registry goes first and releases
// every assembly it still holds while the framework module that made them is loaded; the
// loader goes last and unloads the module.
//
// The operating system layer's load-time objects (the resolver binding of ws2_32.dll, the
// host-information lock with the local adapter cache) are completed before this state, so that
// they are destroyed after it: at unload the transactions go, then the framework module, then
// the adapter cache and its lock, and ws2_32.dll last.
struct LibraryState {
    LibraryState();

    transport::FrameworkLoader framework;
    RefnumMap registry;
};

// The loader of the library's one deployment framework.
transport::FrameworkLoader& DeploymentFramework() noexcept;

}  // namespace tq::quorvel
