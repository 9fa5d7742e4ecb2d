// Map: call scope, assembly, host end point, sender.
#include "SimObjects.h"

#include <algorithm>
#include <cstring>

#include "SimEnvironment.h"

namespace tq::sim {

namespace {
// The bytes are copied rather than the reference cast, so no object is read through an unrelated
// type. The assertion compares sizes only; that both types lay out their fields alike is assumed.
IID ToIid(const SimInterfaceId& id) {
    IID iid;
    static_assert(sizeof iid == sizeof id, "an interface identifier is a GUID");
    std::memcpy(&iid, &id, sizeof iid);
    return iid;
}
}  // namespace

// These three are filled through a function call that is not constexpr, so an initialiser of a
// global in another source file must not rely on them being ready.
const IID IidAssembly = ToIid(SimIidAssembly);
const IID IidEndPoint = ToIid(SimIidEndPoint);
const IID IidSender = ToIid(SimIidSender);

namespace {

// Answered only to the stand-in itself: the implementation behind an assembly pointer.
const IID IidAssemblyImplementation = {0x6A0C1E0F, 0x51D2, 0x4C36, {0x9E, 0x11, 0x3B, 0x70, 0x2A, 0x55, 0x10, 0x0F}};

// Type identifier given to configuration assemblies fetched back (the passthrough type).
const GUID PassthroughType = {0xD644A961, 0x3259, 0x4257, {0xA6, 0x43, 0xC3, 0x89, 0x91, 0x32, 0x15, 0x6F}};

// The length is passed explicitly, so embedded null characters survive and an empty text still
// gives an allocated, empty BSTR. A null return therefore means only that allocation failed. The
// receiver owns the string and frees it with SysFreeString.
BSTR NewBstr(const std::u16string& text) {
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
}

// A task-memory copy of the bytes (at least one byte allocated so that an empty copy is a block
// too).
void* TaskCopy(const Bytes& bytes) {
    void* block = CoTaskMemAlloc(bytes.empty() ? 1 : bytes.size());
    // The data pointer of an empty vector may be null, which memcpy must not be given even for a
    // length of zero.
    if (block != nullptr && !bytes.empty()) {
        std::memcpy(block, bytes.data(), bytes.size());
    }
    return block;
}

// The record receives the address of journalOrigin together with the current dataVersion; SetData
// later compares the two to decide whether a record of the change alone is enough. Call this after
// the view and its version are final, or the record describes an older state.
void RecordAssembly(CallRecord& record, Assembly& assembly) {
    const AssemblyView& a = assembly.view;
    record.SetAssembly(a.name, a.typeId, a.data, a.checksumText, &assembly.journalOrigin, assembly.dataVersion);
}

}  // namespace

// ---- Call scope -------------------------------------------------------------------------

CallScope::CallScope(const char* call) : record(call), injectedValue(0), injected(TakeInjection(call, injectedValue)) {
    NoteUnsafeCall(call);
}

// Every exit of a simulated call goes through here once, because this is what writes the journal
// entry. Whatever the record should show must be set beforehand.
HRESULT CallScope::Done(HRESULT result, std::int32_t status) {
    record.entry.result = result;
    record.entry.status = status;
    Journal(record);
    return result;
}

// ---- Assembly ---------------------------------------------------------------------------

Assembly* Assembly::From(IylAssembly* assembly) {
    // Only this implementation answers the private identifier, so a null pointer or a foreign
    // implementation of the interface gives null instead of a bad cast.
    void* implementation = nullptr;
    if (assembly == nullptr || FAILED(assembly->QueryInterface(IidAssemblyImplementation, &implementation))) {
        return nullptr;
    }
    // The reference taken by the query is given back at once: a count of 1 goes to 2 and returns
    // to 1. The result is borrowed and stays valid only while the caller's own reference does.
    assembly->Release();
    return static_cast<Assembly*>(implementation);
}

HRESULT STDMETHODCALLTYPE Assembly::QueryInterface(REFIID iid, void** object) {
    // The private identifier is tested before the public ones. The pointer is stored as an
    // Assembly, not as an interface pointer, because From casts the void pointer straight back to
    // that type.
    if (object != nullptr && IsEqualIID(iid, IidAssemblyImplementation)) {
        AddRef();
        *object = this;
        return S_OK;
    }
    return Answer(iid, IidAssembly, object);
}

// Injections for calls without a status output: an injected result or status is returned.
HRESULT Assembly::Finish(CallScope& scope, HRESULT result) {
    // The assembly is put into the record only while journaling is on, which spares the work on
    // each getter and setter otherwise.
    if (Journaling()) {
        RecordAssembly(scope.record, *this);
    }
    return scope.Done(result);
}

// The macro returns from the enclosing method, so it stands directly after the scope and before
// argument checks and changes: an injected call leaves both the assembly and the output arguments
// untouched.
#define SIM_ASSEMBLY_INJECTION(scope)                  \
    if ((scope).injected != Injected::None) {          \
        return Finish((scope), (scope).injectedValue); \
    }

HRESULT STDMETHODCALLTYPE Assembly::GetName(BSTR* name) {
    CallScope scope("IylAssembly.GetName");
    SIM_ASSEMBLY_INJECTION(scope)
    if (name == nullptr) {
        return Finish(scope, E_POINTER);
    }
    *name = NewBstr(view.name);
    // The string is a fresh copy, so later changes to the assembly do not reach it.
    return Finish(scope, *name != nullptr ? S_OK : E_OUTOFMEMORY);
}

HRESULT STDMETHODCALLTYPE Assembly::SetName(const pql::wchar* name) {
    CallScope scope("IylAssembly.SetName");
    SIM_ASSEMBLY_INJECTION(scope)
    if (name == nullptr) {
        return Finish(scope, E_POINTER);
    }
    view.name = ToText(name);
    return Finish(scope, S_OK);
}

HRESULT STDMETHODCALLTYPE Assembly::GetDeployedText(BSTR* text) {
    CallScope scope("IylAssembly.GetDeployedText");
    SIM_ASSEMBLY_INJECTION(scope)
    if (text == nullptr) {
        return Finish(scope, E_POINTER);
    }
    *text = NewBstr(view.deployedText);
    return Finish(scope, *text != nullptr ? S_OK : E_OUTOFMEMORY);
}

HRESULT STDMETHODCALLTYPE Assembly::SetDeployedText(BSTR text) {
    CallScope scope("IylAssembly.SetDeployedText");
    SIM_ASSEMBLY_INJECTION(scope)
    view.deployedText = ToText(text);  // a null BSTR is the empty text
    return Finish(scope, S_OK);
}

HRESULT STDMETHODCALLTYPE Assembly::SetChecksumText(const pql::wchar* text) {
    CallScope scope("IylAssembly.SetChecksumText");
    SIM_ASSEMBLY_INJECTION(scope)
    if (text == nullptr) {
        return Finish(scope, E_POINTER);
    }
    view.checksumText = ToText(text);
    return Finish(scope, S_OK);
}

HRESULT STDMETHODCALLTYPE Assembly::SetTypeId(GUID type) {
    CallScope scope("IylAssembly.SetTypeId");
    SIM_ASSEMBLY_INJECTION(scope)
    view.typeId = GuidBytes(type);
    return Finish(scope, S_OK);
}

HRESULT STDMETHODCALLTYPE Assembly::GetData(void** data, std::uint32_t* size) {
    CallScope scope("IylAssembly.GetData");
    SIM_ASSEMBLY_INJECTION(scope)
    if (data == nullptr || size == nullptr) {
        return Finish(scope, E_POINTER);
    }
    *data = TaskCopy(view.data);
    const std::uint32_t extra = TakeSizeExcess("IylAssembly.GetData");
    *size = *data != nullptr ? static_cast<std::uint32_t>(view.data.size()) + extra : 0;
    return Finish(scope, *data != nullptr ? S_OK : E_OUTOFMEMORY);
}

// Replaces the whole data. A null pointer is accepted with size 0 and empties it. The journal gets
// either the full assembly or, when it already knows the previous data, a record marked with the
// unchanged ends.
HRESULT STDMETHODCALLTYPE Assembly::SetData(const void* data, std::uint32_t size) {
    CallScope scope("IylAssembly.SetData");
    SIM_ASSEMBLY_INJECTION(scope)
    if (data == nullptr && size != 0) {
        return Finish(scope, E_POINTER);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // While the data is the one the journal last recorded, the record of the new data tells
    // only what changed.
    const bool recorded = journalOrigin.version == dataVersion && Journaling();
    std::uint32_t kept = 0;
    std::uint32_t keptAtEnd = 0;
    // This compares the old bytes with the new ones, so it has to come before assign overwrites
    // the old ones.
    if (recorded) CommonEnds(view.data, bytes, size, kept, keptAtEnd);
    // The buffer grows geometrically, so that setting a slightly longer text again (every edit
    // of a pending assembly) copies it instead of allocating a new block each time.
    if (size > view.data.capacity()) view.data.reserve(std::max<std::size_t>(size, view.data.capacity() * 2));
    // With a capacity of 1000, a size of 1001 has just reserved at least 2000, so further growth
    // up to that size reuses the block; a size of 5000 reserves at least 5000 directly.
    view.data.assign(bytes, bytes + size);
    // Every change of the data must raise the version. Otherwise a later SetData would take
    // journalOrigin as still matching and describe its change against data the journal never saw.
    ++dataVersion;
    if (!recorded) return Finish(scope, S_OK);
    // Recorded after the version was raised, so the record carries the new one. The call then ends
    // with Done, not Finish, which would record the assembly a second time after the change was
    // marked.
    RecordAssembly(scope.record, *this);
    scope.record.SetChange(kept, keptAtEnd);
    return scope.Done(S_OK);
}

#undef SIM_ASSEMBLY_INJECTION

// ---- Host end point ---------------------------------------------------------------------

// The operations that would reach the controller over a network (Open, Deploy, BeginResults,
// Fetch, FindDeployed, and the sender's Open and Send) first wait the configured latency, before
// the call is counted, journaled or served, so that no lock of the stand-in is held meanwhile.

HRESULT STDMETHODCALLTYPE EndPoint::QueryInterface(REFIID iid, void** object) {
    return Answer(iid, IidEndPoint, object);
}

HRESULT STDMETHODCALLTYPE EndPoint::Open() {
    WaitLatency();
    CallScope scope("AssemblyHostEndPoint.Open");
    scope.record.SetTarget(target_);
    if (scope.injected != Injected::None) {
        return scope.Done(scope.injectedValue);
    }
    // An injected failure returns before this, so the end point keeps the open state it had.
    open_ = true;
    return scope.Done(S_OK);
}

HRESULT STDMETHODCALLTYPE EndPoint::Close() {
    CallScope scope("AssemblyHostEndPoint.Close");
    scope.record.SetTarget(target_);
    // Closing takes effect even when a failure is injected. The outcome of the last deployment is
    // kept and can be read again after another Open.
    open_ = false;
    return scope.Done(scope.injected != Injected::None ? scope.injectedValue : S_OK);
}

// The returned result tells whether the call itself worked; the controller's verdict is kept in
// deployStatus_ and read through BeginResults, NextResult and FinalStatus. A refused deployment
// therefore still returns S_OK.
HRESULT STDMETHODCALLTYPE EndPoint::Deploy(IylAssembly* assembly, std::int32_t mode) {
    WaitLatency();
    CallScope scope("AssemblyHostEndPoint.Deploy");
    scope.record.SetTarget(target_);
    scope.record.entry.deployMode = mode;
    Assembly* own = Assembly::From(assembly);
    // Recorded before the checks below, so that the journal shows the assembly for failed calls
    // too.
    if (own != nullptr) {
        RecordAssembly(scope.record, *own);
    }
    // These early exits leave the outcome of an earlier deployment in place.
    if (scope.injected == Injected::Result) {
        return scope.Done(scope.injectedValue);
    }
    if (!open_) {
        return scope.Done(SimResultNotOpen);
    }
    if (own == nullptr) {
        return scope.Done(SimResultPointer);
    }
    // An injected status skips the controller entirely: with 5 injected, nothing is deployed,
    // deployStatus_ becomes 5 and the call returns S_OK. Without an injection, RefusesChanges may
    // supply the status of a refusal.
    std::int32_t status = scope.injectedValue;
    if (scope.injected == Injected::None && !RefusesChanges(target_, status)) {
        bool changed = false;
        // The lambda's return value tells WithController whether the controller was changed; the
        // verdict itself leaves through the captured status.
        const std::int32_t stored = WithController(target_, [&](Controller& c) {
            status = DeployTo(c, own->view, mode, changed);
            return changed;
        });
        // A failure of WithController outranks whatever DeployTo reported.
        if (stored != 0) {
            status = stored;
        }
    }
    deployed_ = true;
    deployStatus_ = status;
    // A deployment has exactly one result, whether it was accepted or refused.
    resultsLeft_ = 1;
    return scope.Done(S_OK, status);
}

// Starts the reading of results over: after a deployment the count is 1 each time this is called,
// even if NextResult has already consumed the result. Before any deployment both outputs are 0.
HRESULT STDMETHODCALLTYPE EndPoint::BeginResults(std::uint32_t* count, std::int32_t* status) {
    WaitLatency();
    CallScope scope("AssemblyHostEndPoint.BeginResults");
    scope.record.SetTarget(target_);
    if (scope.injected == Injected::Result) {
        return scope.Done(scope.injectedValue);
    }
    if (!open_) {
        return scope.Done(SimResultNotOpen);
    }
    if (count == nullptr || status == nullptr) {
        return scope.Done(E_POINTER);
    }
    // An injected status reports no results but leaves resultsLeft_ as it was.
    if (scope.injected == Injected::Status) {
        *count = 0;
        *status = scope.injectedValue;
        return scope.Done(S_OK, *status);
    }
    resultsLeft_ = deployed_ ? 1 : 0;
    *count = resultsLeft_;
    *status = deployed_ ? deployStatus_ : 0;
    return scope.Done(S_OK, *status);
}

HRESULT STDMETHODCALLTYPE EndPoint::NextResult(void*, void*, std::int32_t* status) {
    CallScope scope("AssemblyHostEndPoint.NextResult");
    scope.record.SetTarget(target_);
    if (scope.injected == Injected::Result) {
        return scope.Done(scope.injectedValue);
    }
    if (!open_) {
        return scope.Done(SimResultNotOpen);
    }
    if (status == nullptr) {
        return scope.Done(E_POINTER);
    }
    if (scope.injected == Injected::Status) {
        *status = scope.injectedValue;
        return scope.Done(S_OK, *status);
    }
    // At the end, the status output is left unwritten, so callers must check for S_FALSE before
    // reading it.
    if (resultsLeft_ == 0) {
        return scope.Done(S_FALSE);  // no result left to step over
    }
    resultsLeft_--;
    *status = deployStatus_;
    return scope.Done(S_OK, *status);
}

// Returns 1 when the status applies and 0 when it does not: a deployStatus_ of 7 gives 1 with
// status 7, while an accepted deployment gives 0 with status 0. Both count as success to
// SUCCEEDED, so the value itself must be compared. It does not depend on how many results were
// read.
HRESULT STDMETHODCALLTYPE EndPoint::FinalStatus(std::int32_t* status) {
    CallScope scope("AssemblyHostEndPoint.FinalStatus");
    scope.record.SetTarget(target_);
    if (scope.injected == Injected::Result) {
        return scope.Done(scope.injectedValue);
    }
    if (!open_) {
        return scope.Done(SimResultNotOpen);
    }
    if (status == nullptr) {
        return scope.Done(E_POINTER);
    }
    if (scope.injected == Injected::Status) {
        *status = scope.injectedValue;
        // An injected status is reported as applying, whatever the last deployment did.
        return scope.Done(1, *status);
    }
    // The final status applies when the last deployment was refused.
    const bool applies = deployed_ && deployStatus_ != 0;
    *status = applies ? deployStatus_ : 0;
    return scope.Done(applies ? 1 : 0, *status);
}

HRESULT STDMETHODCALLTYPE EndPoint::Fetch(const pql::wchar* name, IylAssembly** assembly, std::int32_t* status) {
    WaitLatency();
    CallScope scope("AssemblyHostEndPoint.Fetch");
    scope.record.SetTarget(target_);
    const std::u16string wanted = ToText(name);
    // Journaled before the checks, so failed calls show which name was asked for.
    CopyText(wanted, scope.record.entry.assemblyName, SimTextCapacity);
    if (scope.injected == Injected::Result) {
        return scope.Done(scope.injectedValue);
    }
    if (!open_) {
        return scope.Done(SimResultNotOpen);
    }
    // The argument is an input as well: it must already point to an assembly of this
    // implementation, whose contents are then overwritten.
    Assembly* own = assembly != nullptr ? Assembly::From(*assembly) : nullptr;
    if (name == nullptr || status == nullptr || own == nullptr) {
        return scope.Done(SimResultPointer);
    }
    if (scope.injected == Injected::Status) {
        *status = scope.injectedValue;
        return scope.Done(S_OK, *status);
    }
    bool found = false;
    AssemblyView fetched;
    // Everything needed is copied out inside the lambda, so no pointer into the controller
    // outlives it. It returns false because fetching changes nothing.
    const std::int32_t stored = WithController(target_, [&](Controller& c) {
        // Only the configuration assembly can be fetched. Any other name ends as
        // SimStatusNotOnTarget, even if an assembly of that name is deployed.
        const DeployedAssembly* d = FindDeployedIn(c, ConfigurationAssemblyName());
        if (d != nullptr && SameName(wanted, ConfigurationAssemblyName())) {
            found = true;
            fetched.name = d->name;
            fetched.deployedText = d->deployedText;
            fetched.data = WriteDocument(c.configuration);
        }
        return false;
    });
    if (stored != 0) {
        *status = stored;
        return scope.Done(S_OK, *status);
    }
    if (!found) {
        *status = SimStatusNotOnTarget;
        return scope.Done(S_OK, *status);
    }
    // The data was written anew from the merged configuration, so it need not equal the bytes once
    // deployed; the checksum is computed from this new text.
    fetched.typeId = GuidBytes(PassthroughType);
    fetched.checksumText = ChecksumText(fetched.data);
    own->view = fetched;
    // The view was replaced without SetData, so the version has to be raised here, before the
    // assembly is recorded.
    ++own->dataVersion;
    RecordAssembly(scope.record, *own);
    *status = 0;
    return scope.Done(S_OK, 0);
}

// Unlike Fetch, this looks up whatever name is given, creates the assembly itself and returns the
// data and type as stored. The checksum text is not filled in. A missing assembly gives S_FALSE
// and a null pointer.
HRESULT STDMETHODCALLTYPE EndPoint::FindDeployed(BSTR name, IylAssembly** assembly) {
    WaitLatency();
    CallScope scope("AssemblyHostEndPoint.FindDeployed");
    scope.record.SetTarget(target_);
    const std::u16string wanted = ToText(name);
    CopyText(wanted, scope.record.entry.assemblyName, SimTextCapacity);
    // Cleared before any exit, so the caller never sees a stale pointer after a failure.
    if (assembly != nullptr) {
        *assembly = nullptr;
    }
    if (scope.injected != Injected::None) {
        return scope.Done(scope.injectedValue);
    }
    if (!open_) {
        return scope.Done(SimResultNotOpen);
    }
    if (assembly == nullptr) {
        return scope.Done(SimResultPointer);
    }
    bool found = false;
    AssemblyView copy;
    const std::int32_t stored = WithController(target_, [&](Controller& c) {
        const DeployedAssembly* d = FindDeployedIn(c, wanted);
        if (d != nullptr) {
            found = true;
            copy.name = d->name;
            copy.deployedText = d->deployedText;
            copy.typeId = d->typeId;
            copy.data = d->data;
        }
        return false;
    });
    if (stored != 0) {
        // There is no status output here, so the status is returned as the result of the call.
        return scope.Done(stored);
    }
    if (!found) {
        return scope.Done(S_FALSE);
    }
    auto* result = new (std::nothrow) Assembly();
    if (result == nullptr) {
        return scope.Done(E_OUTOFMEMORY);
    }
    // The object is new and visible to nobody else yet. It is handed over without a further
    // AddRef, so the caller takes the reference it was created with.
    result->view = copy;
    *assembly = result;
    return scope.Done(S_OK);
}

// ---- Sender -----------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Sender::QueryInterface(REFIID iid, void** object) { return Answer(iid, IidSender, object); }

HRESULT STDMETHODCALLTYPE Sender::Open(GUID conversation) {
    WaitLatency();
    CallScope scope("AssemblyPackageSender.Open");
    scope.record.SetTarget(target_);
    // The conversation is only journaled, not kept; Send receives its own.
    std::memcpy(scope.record.entry.conversation, &conversation, 16);
    if (scope.injected != Injected::None) {
        return scope.Done(scope.injectedValue);
    }
    open_ = true;
    return scope.Done(S_OK);
}

HRESULT STDMETHODCALLTYPE Sender::Send(IylAssembly* assembly, std::int32_t command, GUID conversation, void** reply,
                                       std::uint32_t* replySize, std::int32_t* status) {
    WaitLatency();
    CallScope scope("AssemblyPackageSender.Send");
    scope.record.SetTarget(target_);
    scope.record.entry.command = command;
    std::memcpy(scope.record.entry.conversation, &conversation, 16);
    if (reply != nullptr) {
        *reply = nullptr;
    }
    if (replySize != nullptr) {
        *replySize = 0;
    }
    Assembly* own = Assembly::From(assembly);
    if (own != nullptr) {
        RecordAssembly(scope.record, *own);
    }
    if (scope.injected == Injected::Result) {
        return scope.Done(scope.injectedValue);
    }
    if (!open_) {
        return scope.Done(SimResultNotOpen);
    }
    if (own == nullptr || status == nullptr) {
        return scope.Done(SimResultPointer);
    }
    std::int32_t refused = scope.injectedValue;
    if (scope.injected == Injected::Status || RefusesChanges(target_, refused)) {
        *status = refused;
        return scope.Done(S_OK, *status);
    }
    const TargetSettings settings = SettingsOf(target_);
    Bytes answer;
    bool hasReply = false;
    std::int32_t result = 0;
    const std::int32_t stored = WithController(target_, [&](Controller& c) {
        bool changed = false;
        result = SendTo(c, settings, own->view, command, conversation, answer, hasReply, changed);
        return changed;
    });
    if (stored != 0) {
        *status = stored;
        return scope.Done(S_OK, *status);
    }
    if (hasReply && reply != nullptr && replySize != nullptr) {
        *reply = TaskCopy(answer);
        if (*reply == nullptr) {
            return scope.Done(E_OUTOFMEMORY);
        }
        *replySize = static_cast<std::uint32_t>(answer.size()) + TakeSizeExcess("AssemblyPackageSender.Send");
    }
    *status = result;
    return scope.Done(S_OK, result);
}

HRESULT STDMETHODCALLTYPE Sender::Close() {
    CallScope scope("AssemblyPackageSender.Close");
    scope.record.SetTarget(target_);
    // As with the end point, an injected failure does not keep the sender open.
    open_ = false;
    return scope.Done(scope.injected != Injected::None ? scope.injectedValue : S_OK);
}

}  // namespace tq::sim
