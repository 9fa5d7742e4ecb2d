// The deployment framework as this library calls it: three reference-counted COM-style
// interfaces and the four entry points of the framework module, which is loaded at run time.
//
// Every interface starts with IUnknown's QueryInterface, AddRef and Release, followed by exactly
// the operations below, in this order. All operations are __stdcall and answer a 32-bit result,
// negative on failure. Texts handed out (BSTR) and data buffers handed out (task memory) belong
// to the receiver, which frees them. The stand-in framework of the tests implements this header.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"
#include "foundation/Win32.h"

// One assembly: a named, typed package of data for a target.
struct IylAssembly : public IUnknown {
    // The assembly's name as a new BSTR (the caller frees it).
    virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetName(const tq::pql::wchar* name) = 0;
    // The text recorded when the assembly was deployed, as a new BSTR (the caller frees it).
    virtual HRESULT STDMETHODCALLTYPE GetDeployedText(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDeployedText(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetChecksumText(const tq::pql::wchar* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTypeId(GUID type) = 0;
    // A copy of the data in a new task-memory block (the caller frees it) and its size.
    virtual HRESULT STDMETHODCALLTYPE GetData(void** data, std::uint32_t* size) = 0;
    // Copies `size` bytes into the assembly.
    virtual HRESULT STDMETHODCALLTYPE SetData(const void* data, std::uint32_t size) = 0;
};

// The host end point of one target: deploys configuration assemblies and fetches them back.
struct AssemblyHostEndPoint : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Open() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE Deploy(IylAssembly* assembly, std::int32_t mode) = 0;
    // Starts reading the results of the last deployment: their count and a status.
    virtual HRESULT STDMETHODCALLTYPE BeginResults(std::uint32_t* count, std::int32_t* status) = 0;
    // Steps over one result; the two first arguments are always null.
    virtual HRESULT STDMETHODCALLTYPE NextResult(void* reserved1, void* reserved2, std::int32_t* status) = 0;
    // A non-zero answer means that the final status written applies.
    virtual HRESULT STDMETHODCALLTYPE FinalStatus(std::int32_t* status) = 0;
    // Fills the assembly that *assembly refers to with the target's assembly of that name;
    // answers the "not on target" status when the target holds none.
    virtual HRESULT STDMETHODCALLTYPE Fetch(const tq::pql::wchar* name, IylAssembly** assembly,
                                            std::int32_t* status) = 0;
    // 0 and a new reference to the deployed assembly of that name; positive when none exists.
    virtual HRESULT STDMETHODCALLTYPE FindDeployed(BSTR name, IylAssembly** assembly) = 0;
};

// A passthrough channel to one target: sends assemblies with a command number.
struct AssemblyPackageSender : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Open(GUID conversation) = 0;
    // `reply` and `replySize` may be null; a reply given back is a task-memory block that the
    // caller frees.
    virtual HRESULT STDMETHODCALLTYPE Send(IylAssembly* assembly, std::int32_t command, GUID conversation, void** reply,
                                           std::uint32_t* replySize, std::int32_t* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// Entry points of the framework module, exported there under these plain names (cdecl).
extern "C" {
typedef std::int32_t (*CreateAssemblyPackageFn)(IylAssembly** assembly);
typedef std::int32_t (*CreateAssemblyHostEndPointFn)(const tq::pql::wchar* kind, const tq::pql::wchar* target,
                                                     AssemblyHostEndPoint** endPoint);
typedef std::int32_t (*CreateAssemblyPackageSender2Fn)(const tq::pql::wchar* target, AssemblyPackageSender** sender);
typedef std::int32_t (*CreateAssemblyPackageSenderFn)(const char* target, AssemblyPackageSender** sender);
}
