// Every call that the library makes into the framework's objects goes through these functions,
// so that the trace (osdep/Trace.h) sees each one: with calls traced, a line names the call as
// the framework's journal does ("Interface.Operation"), what it was given, what it answered and
// how long it took; at level 3 the document given to SetData or read by GetData follows it.
// Untraced, each is the bare call behind one relaxed load. Calls, results and outputs are those
// of the bare call in every case, but one: a block that GetData or Send hands over is checked
// against the size it answers (IMalloc::GetSize of the block), before anything reads it. A size
// larger than the block (or than no block) makes the call fail with BlockSizeExceeded, after a
// trace line that names both sizes; the block stays with the caller's owner, which frees it.
#pragma once

#include <cstdint>

#include "osdep/Trace.h"
#include "transport/DeploymentFramework.h"

namespace tq::quorvel::transport::calls {

// E_BOUNDS: the framework answered a size larger than the block it handed over.
constexpr HRESULT BlockSizeExceeded = static_cast<HRESULT>(0x8000000BL);

// How a conversation GUID is given: as it is, or in network byte order (the lock identifier
// until the target grants it). The trace shows the identifier in registry form either way, the
// second marked "in network order", so that one identifier reads the same in every line: the
// lock data, the sender's conversation, the granted reply and the sends under the lock.
enum class Order { Host, Network };

namespace detail {
// Whether `size` bytes lie within the task-memory block `block` (any size of 0 does); when not,
// a trace line names `call` and both sizes.
bool BlockHolds(const char* call, const void* block, std::uint32_t size) noexcept;

inline bool Traced() noexcept { return pql::osdep::trace::Enabled(pql::osdep::trace::Level::Calls); }

HRESULT GetName(IylAssembly& assembly, BSTR* name);
HRESULT SetName(IylAssembly& assembly, const pql::wchar* name);
HRESULT GetDeployedText(IylAssembly& assembly, BSTR* text);
HRESULT SetDeployedText(IylAssembly& assembly, BSTR text);
HRESULT SetChecksumText(IylAssembly& assembly, const pql::wchar* text);
HRESULT SetTypeId(IylAssembly& assembly, const GUID& type);
HRESULT GetData(IylAssembly& assembly, void** data, std::uint32_t* size);
HRESULT SetData(IylAssembly& assembly, const void* data, std::uint32_t size);
HRESULT SetLockData(IylAssembly& assembly, const void* data, std::uint32_t size);
HRESULT Open(AssemblyHostEndPoint& endPoint);
HRESULT Close(AssemblyHostEndPoint& endPoint);
HRESULT Deploy(AssemblyHostEndPoint& endPoint, IylAssembly* assembly, std::int32_t mode);
HRESULT BeginResults(AssemblyHostEndPoint& endPoint, std::uint32_t* count, std::int32_t* status);
HRESULT NextResult(AssemblyHostEndPoint& endPoint, std::int32_t* status);
HRESULT FinalStatus(AssemblyHostEndPoint& endPoint, std::int32_t* status);
HRESULT Fetch(AssemblyHostEndPoint& endPoint, const pql::wchar* name, IylAssembly** assembly, std::int32_t* status);
HRESULT FindDeployed(AssemblyHostEndPoint& endPoint, BSTR name, IylAssembly** assembly);
HRESULT Open(AssemblyPackageSender& sender, const GUID& conversation, Order order);
HRESULT Send(AssemblyPackageSender& sender, IylAssembly* assembly, std::int32_t command, const GUID& conversation,
             void** reply, std::uint32_t* replySize, std::int32_t* status, Order order);
HRESULT Close(AssemblyPackageSender& sender);
}  // namespace detail

// IylAssembly.
inline HRESULT GetName(IylAssembly& assembly, BSTR* name) {
    return detail::Traced() ? detail::GetName(assembly, name) : assembly.GetName(name);
}
inline HRESULT SetName(IylAssembly& assembly, const pql::wchar* name) {
    return detail::Traced() ? detail::SetName(assembly, name) : assembly.SetName(name);
}
inline HRESULT GetDeployedText(IylAssembly& assembly, BSTR* text) {
    return detail::Traced() ? detail::GetDeployedText(assembly, text) : assembly.GetDeployedText(text);
}
inline HRESULT SetDeployedText(IylAssembly& assembly, BSTR text) {
    return detail::Traced() ? detail::SetDeployedText(assembly, text) : assembly.SetDeployedText(text);
}
inline HRESULT SetChecksumText(IylAssembly& assembly, const pql::wchar* text) {
    return detail::Traced() ? detail::SetChecksumText(assembly, text) : assembly.SetChecksumText(text);
}
inline HRESULT SetTypeId(IylAssembly& assembly, const GUID& type) {
    return detail::Traced() ? detail::SetTypeId(assembly, type) : assembly.SetTypeId(type);
}
// The data read is a document: its size and CRC-32 are traced, at level 3 its text.
inline HRESULT GetData(IylAssembly& assembly, void** data, std::uint32_t* size) {
    if (detail::Traced()) {
        return detail::GetData(assembly, data, size);
    }
    const HRESULT hr = assembly.GetData(data, size);
    return hr >= 0 && !detail::BlockHolds("IylAssembly.GetData", *data, *size) ? BlockSizeExceeded : hr;
}
// The data given is a document (as GetData).
inline HRESULT SetData(IylAssembly& assembly, const void* data, std::uint32_t size) {
    return detail::Traced() ? detail::SetData(assembly, data, size) : assembly.SetData(data, size);
}
// The data given is the utility assembly's lock identifier, in network order: traced as the
// identifier it carries.
inline HRESULT SetLockData(IylAssembly& assembly, const void* data, std::uint32_t size) {
    return detail::Traced() ? detail::SetLockData(assembly, data, size) : assembly.SetData(data, size);
}

// AssemblyHostEndPoint.
inline HRESULT Open(AssemblyHostEndPoint& endPoint) {
    return detail::Traced() ? detail::Open(endPoint) : endPoint.Open();
}
inline HRESULT Close(AssemblyHostEndPoint& endPoint) {
    return detail::Traced() ? detail::Close(endPoint) : endPoint.Close();
}
inline HRESULT Deploy(AssemblyHostEndPoint& endPoint, IylAssembly* assembly, std::int32_t mode) {
    return detail::Traced() ? detail::Deploy(endPoint, assembly, mode) : endPoint.Deploy(assembly, mode);
}
inline HRESULT BeginResults(AssemblyHostEndPoint& endPoint, std::uint32_t* count, std::int32_t* status) {
    return detail::Traced() ? detail::BeginResults(endPoint, count, status) : endPoint.BeginResults(count, status);
}
inline HRESULT NextResult(AssemblyHostEndPoint& endPoint, std::int32_t* status) {
    return detail::Traced() ? detail::NextResult(endPoint, status) : endPoint.NextResult(nullptr, nullptr, status);
}
inline HRESULT FinalStatus(AssemblyHostEndPoint& endPoint, std::int32_t* status) {
    return detail::Traced() ? detail::FinalStatus(endPoint, status) : endPoint.FinalStatus(status);
}
inline HRESULT Fetch(AssemblyHostEndPoint& endPoint, const pql::wchar* name, IylAssembly** assembly,
                     std::int32_t* status) {
    return detail::Traced() ? detail::Fetch(endPoint, name, assembly, status) : endPoint.Fetch(name, assembly, status);
}
inline HRESULT FindDeployed(AssemblyHostEndPoint& endPoint, BSTR name, IylAssembly** assembly) {
    return detail::Traced() ? detail::FindDeployed(endPoint, name, assembly) : endPoint.FindDeployed(name, assembly);
}

// AssemblyPackageSender.
inline HRESULT Open(AssemblyPackageSender& sender, const GUID& conversation, Order order = Order::Host) {
    return detail::Traced() ? detail::Open(sender, conversation, order) : sender.Open(conversation);
}
// A reply given in network order (that of the lock request, Order::Network) of 16 bytes is
// traced as the identifier it carries, any other as its bytes.
inline HRESULT Send(AssemblyPackageSender& sender, IylAssembly* assembly, std::int32_t command,
                    const GUID& conversation, void** reply, std::uint32_t* replySize, std::int32_t* status,
                    Order order = Order::Host) {
    if (detail::Traced()) {
        return detail::Send(sender, assembly, command, conversation, reply, replySize, status, order);
    }
    const HRESULT hr = sender.Send(assembly, command, conversation, reply, replySize, status);
    return hr >= 0 && reply != nullptr && replySize != nullptr &&
                   !detail::BlockHolds("AssemblyPackageSender.Send", *reply, *replySize)
               ? BlockSizeExceeded
               : hr;
}
inline HRESULT Close(AssemblyPackageSender& sender) {
    return detail::Traced() ? detail::Close(sender) : sender.Close();
}

}  // namespace tq::quorvel::transport::calls
