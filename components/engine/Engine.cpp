// The stand-in engine library tqylce.dll: the engine and its fault handler.
#include "StandInState.h"
#include "transport/LocalEngine.h"

namespace {

engine_standin::StandInState gState;

// The one engine object; its count is that of the references held outside.
class Engine final : public tq::ylce::IEngine {
public:
    void addRef() override { gState.AddReference(); }
    void release() override { gState.DropReference(); }
    tq::ylce::FaultHandler& faultHandler() override { return faultHandler_; }

private:
    tq::ylce::FaultHandler faultHandler_;
};

Engine gEngine;

}  // namespace

namespace tq::ylce {

pql::SmartPtr<IEngine> IEngine::getExistingEngineOnly() {
    gState.RequireRunning();
    return pql::SmartPtr<IEngine>(&gEngine);
}

bool FaultHandler::clearAllFaults() {
    return gState.Answer(engine_standin::MakeCall(engine_standin::Operation::ClearAllFaults));
}

bool FaultHandler::clearFault(std::int32_t code) {
    engine_standin::Call call = engine_standin::MakeCall(engine_standin::Operation::ClearFault);
    call.faultCode = code;
    return gState.Answer(call);
}

}  // namespace tq::ylce

void YlceStandInSetControl(const engine_standin::Control* control) { gState.SetControl(*control); }
void YlceStandInReset() { gState.Reset(); }
std::uint32_t YlceStandInCallCount() { return gState.CallCount(); }
bool YlceStandInGetCall(std::uint32_t index, engine_standin::Call* call) { return gState.GetCall(index, *call); }
std::int32_t YlceStandInLiveReferences() { return gState.LiveReferences(); }
