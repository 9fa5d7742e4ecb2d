// quorvel.dll imports the local engine libraries at load time, so that it does not load
// without them, also while none of its operations has called them yet: these references to
// one entry of each keep both imports in the module.
#include "transport/LocalEngine.h"

namespace {

[[gnu::used]] const void* const LocalEngineImports[] = {
    reinterpret_cast<const void*>(&tq::ylce::IEngine::getExistingEngineOnly),
    reinterpret_cast<const void*>(&tq::ylicv::IVariableManager::getExistingRuntimeOnly),
};

}  // namespace
