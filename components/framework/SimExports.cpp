// Map: the framework's entry points (some left out by the loader variants), then the
// test-control functions of SimControl.h.
#include <cstring>
#include <new>

#include "SimControl.h"
#include "SimController.h"
#include "SimEnvironment.h"
#include "SimObjects.h"
#include "SimState.h"

using namespace tq::sim;

#ifdef QV_SIM_WITH_COMPANION
// The variant that imports a DLL kept beside it (SimCompanion.c): this reference keeps the
// import in the module.
extern "C" __declspec(dllimport) int __cdecl QvSimCompanion();
namespace {
[[gnu::used]] const void* const CompanionImport = reinterpret_cast<const void*>(&QvSimCompanion);
}  // namespace
#endif

namespace {

const std::u16string IndustrialKind = u"Industrial";

// Creation of an end point or sender for `target`: 0, or the negative result to answer.
HRESULT CheckTarget(const std::u16string& target) {
    // An empty target counts as unreachable, which is also how a name that FromAnsi could not
    // convert ends. The setting and the environment list each suffice, so clearing one does not
    // undo the other.
    if (target.empty() || SettingsOf(target).unreachable || ListedUnreachable(target)) {
        return SimResultUnreachable;
    }
    return S_OK;
}

// Shared path of the functions that create an object for a target. The target is recorded first,
// so it is set on every way out. `*out` is cleared before the injected result and the reachability
// test, so a failing call leaves null there and not an old pointer. An injected result comes
// before the reachability test and so hides an unreachable target.
template <typename Object, typename Interface>
HRESULT CreateFor(CallScope& scope, const std::u16string& target, Interface** out) {
    scope.record.SetTarget(target);
    if (out == nullptr) {
        return scope.Done(SimResultPointer);
    }
    *out = nullptr;
    if (scope.injected != Injected::None) {
        return scope.Done(scope.injectedValue);
    }
    const HRESULT reachable = CheckTarget(target);
    if (FAILED(reachable)) {
        return scope.Done(reachable);
    }
    Object* object = new (std::nothrow) Object(target);
    if (object == nullptr) {
        return scope.Done(E_OUTOFMEMORY);
    }
    *out = object;
    return scope.Done(S_OK);
}

std::u16string FromAnsi(const char* text) {
    if (text == nullptr || *text == '\0') {
        return {};
    }
    // With length -1 the count includes the terminator: "ab" gives n = 3, three characters are
    // written and the resize below leaves two. When the conversion fails, n is 0, one character is
    // reserved all the same, and the resize leaves an empty text.
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n > 0 ? n : 1), u'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(&out[0]), n);
    }
    out.resize(out.size() - 1);  // the terminator
    return out;
}

}  // namespace

extern "C" {

__declspec(dllexport) std::int32_t CreateAssemblyPackage(IylAssembly** assembly) {
    CallScope scope("CreateAssemblyPackage");
    if (assembly == nullptr) {
        return scope.Done(SimResultPointer);
    }
    *assembly = nullptr;
    if (scope.injected != Injected::None) {
        return scope.Done(scope.injectedValue);
    }
    Assembly* object = new (std::nothrow) Assembly();
    if (object == nullptr) {
        return scope.Done(E_OUTOFMEMORY);
    }
    // A full-length type from the start, which IsUtilityType does not match, so a new package is
    // not taken for a utility assembly.
    object->view.typeId.assign(16, 0);
    *assembly = object;
    return scope.Done(S_OK);
}

#ifndef QV_SIM_WITHOUT_ENDPOINT
__declspec(dllexport) std::int32_t CreateAssemblyHostEndPoint(const tq::pql::wchar* kind, const tq::pql::wchar* target,
                                                              AssemblyHostEndPoint** endPoint) {
    CallScope scope("CreateAssemblyHostEndPoint");
    // The kind is judged only when nothing is injected; otherwise CreateFor answers the injected
    // value even for a wrong kind. This way out bypasses CreateFor, so it must record the target
    // and clear the pointer itself.
    if (ToText(kind) != IndustrialKind && scope.injected == Injected::None) {
        scope.record.SetTarget(ToText(target));
        if (endPoint != nullptr) {
            *endPoint = nullptr;
        }
        return scope.Done(SimResultBadKind);
    }
    return CreateFor<EndPoint>(scope, ToText(target), endPoint);
}
#endif

#ifndef QV_SIM_WITHOUT_SENDER2
__declspec(dllexport) std::int32_t
    CreateAssemblyPackageSender2(const tq::pql::wchar* target, AssemblyPackageSender** sender) {
    CallScope scope("CreateAssemblyPackageSender2");
    return CreateFor<Sender>(scope, ToText(target), sender);
}
#endif

// Takes the target in the ANSI code page; once converted, it follows the same path as the wide
// variant.
__declspec(dllexport) std::int32_t CreateAssemblyPackageSender(const char* target, AssemblyPackageSender** sender) {
    CallScope scope("CreateAssemblyPackageSender");
    return CreateFor<Sender>(scope, FromAnsi(target), sender);
}

// ---- Test control -----------------------------------------------------------------------

SIM_EXPORT void __cdecl SimReset(void) { ResetAll(); }

SIM_EXPORT void __cdecl SimSetJournaling(std::int32_t enabled) { SetJournaling(enabled != 0); }

// Reads the journal afresh at each call, so the count may be outdated by the time an entry is
// asked for; SimJournalEntryAt checks the index against its own snapshot.
SIM_EXPORT std::int32_t __cdecl SimJournalCount(void) { return static_cast<std::int32_t>(ReadJournal().Count()); }

SIM_EXPORT std::int32_t __cdecl SimJournalEntryAt(std::int32_t index, SimJournalEntry* entry) {
    if (entry == nullptr) {
        return SimResultPointer;
    }
    const JournalSnapshot journal = ReadJournal();
    // Index 0 is the oldest record the snapshot keeps. A bad index leaves `*entry` untouched.
    if (index < 0 || static_cast<std::size_t>(index) >= journal.Count()) {
        return E_INVALIDARG;
    }
    *entry = journal.Entry(static_cast<std::size_t>(index));
    return 0;
}

SIM_EXPORT std::int32_t __cdecl SimJournalTake(SimJournalEntry* entries, std::int32_t capacity) {
    if (entries == nullptr || capacity < 0) {
        return SimResultPointer;
    }
    // Taking removes the entries from the journal, data included, so read SimJournalData first if
    // the data matters. With 5 entries and a capacity of 3, the oldest three are handed over and
    // the other two become indexes 0 and 1.
    const std::vector<SimJournalEntry> taken = TakeJournal(static_cast<std::size_t>(capacity));
    for (std::size_t i = 0; i < taken.size(); ++i) {
        entries[i] = taken[i];
    }
    return static_cast<std::int32_t>(taken.size());
}

// Answers the full size whatever the capacity, so a call with a null buffer asks for the size: 100
// bytes into a capacity of 40 copies 40 and answers 100. A bad index and a record without data
// both answer 0.
SIM_EXPORT std::uint32_t __cdecl SimJournalData(std::int32_t index, void* buffer, std::uint32_t capacity) {
    const JournalSnapshot journal = ReadJournal();
    if (index < 0 || static_cast<std::size_t>(index) >= journal.Count()) {
        return 0;
    }
    const Bytes data = journal.Data(static_cast<std::size_t>(index));
    if (buffer != nullptr && !data.empty()) {
        std::memcpy(buffer, data.data(), capacity < data.size() ? capacity : data.size());
    }
    return static_cast<std::uint32_t>(data.size());
}

SIM_EXPORT std::int32_t __cdecl SimLiveObjectCount(void) { return LiveObjects.load(); }

SIM_EXPORT std::int32_t __cdecl SimReferenceCount(void) { return References.load(); }

// Runs the document through DeployTo like a real deploy, so it is checked, merged and given the
// next revision. The checksum text is computed here, so that check passes.
SIM_EXPORT std::int32_t __cdecl SimPreloadConfiguration(const std::uint16_t* target, const void* document,
                                                        std::uint32_t size) {
    if (document == nullptr && size != 0) {
        return SimResultPointer;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(document);
    AssemblyView view;
    view.name = ConfigurationAssemblyName();
    view.data.assign(bytes, bytes + size);
    view.checksumText = ChecksumText(view.data);
    std::int32_t status = 0;
    const std::int32_t stored = WithController(ToText(target), [&](Controller& c) {
        const DeployedAssembly* current = FindDeployedIn(c, view.name);
        // Takes over the revision text in force, so the preload is not refused as stale. It is
        // read in the same callback as the deploy, so both see the same controller.
        view.deployedText = current != nullptr ? current->deployedText : std::u16string();
        bool changed = false;
        status = DeployTo(c, view, 2, changed);
        return changed;
    });
    // A failure to reach or store the controller outranks the deploy's own status.
    return stored != 0 ? stored : status;
}

SIM_EXPORT void __cdecl SimInjectResult(const char* call, std::int32_t nth, std::int32_t result) {
    AddInjection(call, nth, Injected::Result, result);
}

// For the create functions above a status works just like a result: they test only whether
// anything is injected and answer its value.
SIM_EXPORT void __cdecl SimInjectStatus(const char* call, std::int32_t nth, std::int32_t status) {
    AddInjection(call, nth, Injected::Status, status);
}

SIM_EXPORT void __cdecl SimInjectSizeExcess(const char* call, std::int32_t nth, std::uint32_t extra) {
    AddSizeExcess(call, nth, extra);
}

SIM_EXPORT void __cdecl SimLockGrantOther(const std::uint16_t* target, const std::uint8_t* identifier) {
    // The identifier must point to 16 bytes. Null gives an empty grant, and LockRequest then
    // grants the identifier asked for again.
    const Bytes grant = identifier != nullptr ? Bytes(identifier, identifier + 16) : Bytes();
    ChangeSettings(ToText(target), [&](TargetSettings& settings) { settings.grantOther = grant; });
}

SIM_EXPORT void __cdecl SimLockShortReply(const std::uint16_t* target, std::uint32_t size) {
    ChangeSettings(ToText(target), [&](TargetSettings& settings) {
        // Sizes of 16 and more become -1, which turns the cut off; 0 is a real setting that makes
        // the reply empty.
        settings.shortReply = size < 16 ? static_cast<std::int32_t>(size) : -1;
    });
}

// Each status switches refusal on, 0 included: LockRequest then answers 0 but grants no lock and
// sends no reply.
SIM_EXPORT void __cdecl SimLockRefuse(const std::uint16_t* target, std::int32_t status) {
    ChangeSettings(ToText(target), [&](TargetSettings& settings) {
        settings.refuse = true;
        settings.refuseStatus = status;
    });
}

// Sets the holder directly, without the checks of LockRequest, replacing one already there; null
// frees the lock. The 16 bytes are later compared with NetworkBytes of a conversation, so they
// must be in that form.
SIM_EXPORT void __cdecl SimLockHold(const std::uint16_t* target, const std::uint8_t* identifier) {
    WithController(ToText(target), [&](Controller& c) {
        c.locked = identifier != nullptr;
        c.lockHolder = identifier != nullptr ? Bytes(identifier, identifier + 16) : Bytes();
        return true;
    });
}

SIM_EXPORT void __cdecl SimHoldController(const std::uint16_t* target, std::int32_t hold) {
    HoldController(ToText(target), hold != 0);
}

SIM_EXPORT std::int32_t __cdecl SimHeldCalls(const std::uint16_t* target) { return HeldCalls(ToText(target)); }

SIM_EXPORT void __cdecl SimSetUnreachable(const std::uint16_t* target, std::int32_t unreachable) {
    ChangeSettings(ToText(target), [&](TargetSettings& settings) { settings.unreachable = unreachable != 0; });
}

SIM_EXPORT std::int32_t __cdecl SimRaiseFault(const std::uint16_t* target, std::int32_t code) {
    return WithController(ToText(target), [&](Controller& c) {
        // The same code may be raised repeatedly and is then listed each time; one
        // CommandClearFault for it removes them all.
        c.faults.push_back(code);
        return true;
    });
}

SIM_EXPORT std::int32_t __cdecl SimGetControllerState(const std::uint16_t* target, SimControllerState* state) {
    if (state == nullptr) {
        return SimResultPointer;
    }
    *state = SimControllerState();
    return WithController(ToText(target), [&](Controller& c) {
        state->scanMode = c.scanMode;
        state->forcingEnabled = c.forcingEnabled ? 1 : 0;
        state->forcedCount = static_cast<std::uint32_t>(c.forced.size());
        // The count is the full number, while the loop below copies at most SimMaxFaults codes, so
        // a reader must limit its own loop by both.
        state->faultCount = static_cast<std::uint32_t>(c.faults.size());
        for (std::size_t i = 0; i < c.faults.size() && i < SimMaxFaults; ++i) {
            state->faults[i] = c.faults[i];
        }
        state->publishedUpdates = c.publishedUpdates;
        state->locked = c.locked ? 1 : 0;
        // A free lock has an empty holder; the field then keeps the value it was initialised with.
        if (c.lockHolder.size() == 16) {
            std::memcpy(state->lockHolder, c.lockHolder.data(), 16);
        }
        const DeployedAssembly* d = FindDeployedIn(c, ConfigurationAssemblyName());
        state->configured = d != nullptr ? 1 : 0;
        if (d != nullptr) {
            CopyText(d->deployedText, state->deployedText, SimTextCapacity);
        }
        // False tells WithController that nothing changed, so a mere query does not store the
        // controller.
        return false;
    });
}

SIM_EXPORT std::int32_t __cdecl SimForcedVariableAt(const std::uint16_t* target, std::uint32_t index,
                                                    SimForcedVariable* variable) {
    if (variable == nullptr) {
        return SimResultPointer;
    }
    *variable = SimForcedVariable();
    // Stands until the callback finds the index, so one past the end answers E_INVALIDARG with
    // `*variable` freshly initialised.
    std::int32_t result = E_INVALIDARG;
    const std::int32_t stored = WithController(ToText(target), [&](Controller& c) {
        if (index < c.forced.size()) {
            const SimVariable& v = c.forced[index];
            CopyText(v.name, variable->name, SimTextCapacity);
            variable->enabled = v.enabled ? 1 : 0;
            // The full size of the value, even when only the first SimValueCapacity bytes are
            // copied; a larger valueSize therefore means the value was cut.
            variable->valueSize = static_cast<std::uint32_t>(v.value.size());
            std::memcpy(variable->value, v.value.data(),
                        v.value.size() < SimValueCapacity ? v.value.size() : SimValueCapacity);
            result = 0;
        }
        return false;
    });
    return stored != 0 ? stored : result;
}

// Writes out the merged configuration, not the data of the last deploy. Without a deployed
// configuration assembly the answer is 0. As in SimJournalData, the full size comes back even when
// the buffer held less.
SIM_EXPORT std::uint32_t __cdecl SimGetConfiguration(const std::uint16_t* target, void* buffer,
                                                     std::uint32_t capacity) {
    Bytes text;
    WithController(ToText(target), [&](Controller& c) {
        if (FindDeployedIn(c, ConfigurationAssemblyName()) != nullptr) {
            text = WriteDocument(c.configuration);
        }
        return false;
    });
    if (buffer != nullptr && !text.empty()) {
        std::memcpy(buffer, text.data(), capacity < text.size() ? capacity : text.size());
    }
    return static_cast<std::uint32_t>(text.size());
}

}  // extern "C"
