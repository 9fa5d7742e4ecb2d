// The stand-in engine library tqylicv_runtime.dll: the variable manager.
#include "StandInState.h"
#include "transport/LocalEngine.h"

namespace {

// Declared before the manager object, and shared by it, the factory and the exported control
// functions.
engine_standin::StandInState gState;

// The one variable manager; its count is that of the references held outside.
class VariableManager final : public tq::ylicv::IVariableManager {
public:
    void addRef() override { gState.AddReference(); }
    // Only counts: the manager is a static object, so reaching zero destroys nothing.
    void release() override { gState.DropReference(); }

    void forceVariable(const tq::pql::StringBase<tq::pql::wchar>& path, bool force, const void* data,
                       std::uint32_t size) override {
        engine_standin::Call call = engine_standin::MakeCall(engine_standin::Operation::ForceVariable);
        engine_standin::RecordPath(call, path);
        // Set by hand, because the record helpers cover only the path and the value.
        call.flag = force;
        engine_standin::RecordValue(call, data, size);
        // The returned answer is dropped because the interface returns void, so failure reaches
        // the caller only as an exception.
        gState.Answer(call);
    }
    void clearAllForces() override {
        gState.Answer(engine_standin::MakeCall(engine_standin::Operation::ClearAllForces));
    }
    void enableForcing(bool enable) override {
        engine_standin::Call call = engine_standin::MakeCall(engine_standin::Operation::EnableForcing);
        call.flag = enable;
        gState.Answer(call);
    }
};

VariableManager gManager;

}  // namespace

namespace tq::ylicv {

pql::SmartPtr<IVariableManager> IVariableManager::getExistingRuntimeOnly() {
    // Throws before a pointer is made, so a refused request leaves the reference count unchanged.
    gState.RequireRunning();
    return pql::SmartPtr<IVariableManager>(&gManager);
}

}  // namespace tq::ylicv

// The control is copied, so the caller's struct need not outlive the call; the pointer must not be
// null.
void YlicvStandInSetControl(const engine_standin::Control* control) { gState.SetControl(*control); }
void YlicvStandInReset() { gState.Reset(); }
std::uint32_t YlicvStandInCallCount() { return gState.CallCount(); }
bool YlicvStandInGetCall(std::uint32_t index, engine_standin::Call* call) { return gState.GetCall(index, *call); }
std::int32_t YlicvStandInLiveReferences() { return gState.LiveReferences(); }
