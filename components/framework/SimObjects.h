// The stand-in's COM-style objects: assemblies, host end points and senders. Each counts itself
// and its references in the module's totals, journals every operation and applies the
// injections that name it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "SimController.h"
#include "SimLifetime.h"
#include "SimState.h"
#include "transport/DeploymentFramework.h"

namespace tq::sim {

// One call being served: its journal record and the injection aimed at it, if any.
struct CallScope {
    CallRecord record;
    std::int32_t injectedValue = 0;  // declared before `injected`, whose initialiser fills it
    Injected injected;

    explicit CallScope(const char* call);
    // Journals the call with its result and status and answers the result.
    HRESULT Done(HRESULT result, std::int32_t status = 0);
};

// Keeps the module's live-object and reference totals; deletes the object at the last release.
template <typename Interface>
class Counted : public Interface {
public:
    Counted() {
        LiveObjects++;
        References++;
    }
    virtual ~Counted() { LiveObjects--; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

    ULONG STDMETHODCALLTYPE AddRef() override {
        NoteUnsafeCall("AddRef");
        References++;
        return static_cast<ULONG>(++refs_);
    }
    ULONG STDMETHODCALLTYPE Release() override {
        NoteUnsafeCall("Release");
        References--;
        const std::int32_t left = --refs_;
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

protected:
    HRESULT Answer(REFIID iid, const IID& own, void** object) {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, own)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::atomic<std::int32_t> refs_{1};
};

class Assembly : public Counted<IylAssembly> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override;
    HRESULT STDMETHODCALLTYPE SetName(const pql::wchar* name) override;
    HRESULT STDMETHODCALLTYPE GetDeployedText(BSTR* text) override;
    HRESULT STDMETHODCALLTYPE SetDeployedText(BSTR text) override;
    HRESULT STDMETHODCALLTYPE SetChecksumText(const pql::wchar* text) override;
    HRESULT STDMETHODCALLTYPE SetTypeId(GUID type) override;
    HRESULT STDMETHODCALLTYPE GetData(void** data, std::uint32_t* size) override;
    HRESULT STDMETHODCALLTYPE SetData(const void* data, std::uint32_t size) override;

    AssemblyView view;
    // Counts the changes of view.data (SetData, Fetch), so that the journal knows whether the
    // data is still the one its last record of this assembly holds (journalOrigin).
    std::uint32_t dataVersion = 0;
    JournalOrigin journalOrigin;

    // The stand-in's own assembly behind an interface pointer, or null for a foreign one.
    static Assembly* From(IylAssembly* assembly);

private:
    HRESULT Finish(CallScope& scope, HRESULT result);
};

class EndPoint : public Counted<AssemblyHostEndPoint> {
public:
    explicit EndPoint(std::u16string target) : target_(std::move(target)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE Open() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE Deploy(IylAssembly* assembly, std::int32_t mode) override;
    HRESULT STDMETHODCALLTYPE BeginResults(std::uint32_t* count, std::int32_t* status) override;
    HRESULT STDMETHODCALLTYPE NextResult(void* reserved1, void* reserved2, std::int32_t* status) override;
    HRESULT STDMETHODCALLTYPE FinalStatus(std::int32_t* status) override;
    HRESULT STDMETHODCALLTYPE Fetch(const pql::wchar* name, IylAssembly** assembly, std::int32_t* status) override;
    HRESULT STDMETHODCALLTYPE FindDeployed(BSTR name, IylAssembly** assembly) override;

private:
    std::u16string target_;
    bool open_ = false;
    bool deployed_ = false;          // a deploy ran, so there is a result to read
    std::int32_t deployStatus_ = 0;  // its outcome
    std::uint32_t resultsLeft_ = 0;
};

class Sender : public Counted<AssemblyPackageSender> {
public:
    explicit Sender(std::u16string target) : target_(std::move(target)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE Open(GUID conversation) override;
    HRESULT STDMETHODCALLTYPE Send(IylAssembly* assembly, std::int32_t command, GUID conversation, void** reply,
                                   std::uint32_t* replySize, std::int32_t* status) override;
    HRESULT STDMETHODCALLTYPE Close() override;

private:
    std::u16string target_;
    bool open_ = false;
};

// Interface identifiers the objects answer to (besides IUnknown).
extern const IID IidAssembly;
extern const IID IidEndPoint;
extern const IID IidSender;

}  // namespace tq::sim
