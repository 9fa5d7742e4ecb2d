// An assembly that only counts its references; its other operations are never called.
#pragma once

#include "transport/DeploymentFramework.h"

namespace qv::test {

// Gives reference-counting code an assembly whose counter a test can read: AddRef and Release move
// the public field and return its new value, while the name and data operations answer E_NOTIMPL.
class CountingAssembly : public IylAssembly {
public:
    ULONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Reaching zero does not delete the object, so whoever made it owns its storage and can still
    // read the counter after the last release.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetName(const tq::pql::wchar*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeployedText(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDeployedText(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetChecksumText(const tq::pql::wchar*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTypeId(GUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetData(void**, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(const void*, std::uint32_t) override { return E_NOTIMPL; }
};

}  // namespace qv::test
