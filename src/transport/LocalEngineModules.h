// The local engine libraries, loaded at their first use rather than imported: tqylce.dll and
// tqylicv_runtime.dll are taken from the folder of the module that holds this code (quorvel.dll
// in the field) or from the system folder, never from the host's current folder or on PATH.
//
// A library that is not there, or that lacks the entry point asked for, counts as an engine
// that is not running: the call throws an exception of the hierarchy with the local-unavailable
// code (so the operation takes its remote route) after one trace line that names the module and
// the system's error. A failed load is tried again at the next call. A library once loaded stays
// loaded until the process ends: releasing it when this library is unloaded would run its
// detach code under the loader lock.
#pragma once

#include <cstdint>

#include "foundation/SmartPtr.h"
#include "transport/LocalEngine.h"

namespace tq::quorvel::transport {

// IVariableManager::getExistingRuntimeOnly of tqylicv_runtime.dll.
pql::SmartPtr<ylicv::IVariableManager> ExistingVariableManager();
// IEngine::getExistingEngineOnly of tqylce.dll.
pql::SmartPtr<ylce::IEngine> ExistingEngine();
// FaultHandler::clearAllFaults and clearFault of tqylce.dll, on the engine's handler.
bool ClearAllFaults(ylce::FaultHandler& handler);
bool ClearFault(ylce::FaultHandler& handler, std::int32_t code);

}  // namespace tq::quorvel::transport
