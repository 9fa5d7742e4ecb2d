// The process-wide state of the library: the deployment framework's loader and the registry of
// open transactions, created at load (static initialisation) and destroyed at unload.
#pragma once

#include "api/RefnumMap.h"
#include "transport/Framework.h"

namespace tq::quorvel {

// One object, so that the order of destruction is fixed: the registry goes first and releases
// every assembly it still holds while the framework module that made them is loaded; the
// loader goes last and unloads the module.
struct LibraryState {
    transport::FrameworkLoader framework;
    RefnumMap registry;
};

// The loader of the library's one deployment framework.
transport::FrameworkLoader& DeploymentFramework() noexcept;

}  // namespace tq::quorvel
