#include "api/ForcingOperations.h"

#include <new>
#include <utility>

#include "api/ExportChecks.h"
#include "api/LocalRoute.h"
#include "config/CEConfigData.h"
#include "foundation/ByteBuffer.h"
#include "foundation/ComPtr.h"
#include "foundation/HostFunctions.h"
#include "foundation/Noncopyable.h"
#include "osdep/Trace.h"
#include "transport/Assemblies.h"
#include "transport/ConfigurationEdit.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"

namespace tq::quorvel::operations {

namespace {

// Command numbers are part of what the target receives, so they cannot be renumbered here alone.
// The command for forcing one variable comes from the transport layer as ForceVariablesCommand.
constexpr std::int32_t EnableForcingCommand = 10;
constexpr std::int32_t ClearAllForcesCommand = 11;
constexpr pql::wchar Backslash = '\\';

// The closing 0 is required: the array is assigned to a string without a length.
const pql::wchar LocalHostName[] = {'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', 0};

// Puts the variable into the document: E_INVALIDARG (empty path) or memory running out give
// StatusUnexpected. A released variable's value is never written, so it is not kept either: the
// document then stays what reading its text back gives, and a later force without a value
// finds none, as it would in the text. `host` is the variable's target, as the trace names it.
Status AddVariable(pql::CEConfigData& document, const pql::StringBase<pql::wchar>& host,
                   const pql::StringBase<pql::wchar>& path, bool force, const void* value, std::uint32_t size) {
    try {
        const HRESULT added = !force ? document.SetForcedVariable(path, false, pql::ByteBuffer())
                              : value != nullptr && size != 0
                                  ? document.SetForcedVariable(path, true, pql::ByteBuffer(value, size))
                                  : document.SetForcedVariable(path, true);
        if (added < 0) {
            return transport::Step(StatusUnexpected, [&](transport::trace::Line& line) {
                line.Text("the variable ").Quoted(path.CStr()).Text(" of ").Quoted(host.CStr());
                line.Text(" cannot be put into the document: ");
                line.Code(static_cast<std::uint32_t>(added));
            });
        }
        return StatusOk;
    } catch (const std::bad_alloc&) {
        return transport::Step(StatusUnexpected, [&](transport::trace::Line& line) {
            line.Text("memory ran out while putting the variable ").Quoted(path.CStr()).Text(" of ");
            line.Quoted(host.CStr()).Text(" into the document");
        });
    }
}

// Steps of ForceVariable after the local route.
Status ForceVariableRemotely(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                             const pql::StringBase<pql::wchar>& host, const pql::StringBase<pql::wchar>& path,
                             bool force, const void* value, std::uint32_t size) {
    const Status refused = Checks(framework).Loaded().Result();
    if (refused != StatusOk) {
        return refused;
    }
    transport::ConfigurationEdit edit(framework, store, refnum, host.CStr(), transport::EditArea::Forcing);
    const Status begun = edit.Begin();
    if (begun != StatusOk) {
        return begun;
    }
    const Status added = AddVariable(edit.Change(), host, path, force, value, size);
    if (added != StatusOk) {
        return added;
    }
    return edit.Commit([&](IylAssembly* assembly) {
        return transport::SendPassthroughCommandWhileLocked(framework, host.CStr(), assembly,
                                                            transport::ForceVariablesCommand);
    });
}

namespace trace = pql::osdep::trace;

// The host's converter (HostYlVarToPQLFlex), traced: a non-zero result is the host's error code.
std::int32_t ConvertHostValue(std::uintptr_t variant, void*& data, std::int32_t& size) {
    if (!trace::Enabled(trace::Level::Calls)) {
        return HostYlVarToPQLFlex(variant, &data, &size);
    }
    const std::int64_t start = trace::Ticks();
    const std::int32_t converted = HostYlVarToPQLFlex(variant, &data, &size);
    trace::Line line;
    // The word is logged in 32-bit halves: 0x100000002 gives 2 and then high 1. The upper half is
    // taken with two shifts by 16 because one shift by 32 is undefined where uintptr_t has only 32
    // bits.
    line.Text("  host YlVarToPQLFlex(variant=").Hex(static_cast<std::uint32_t>(variant));
    // The upper half of an x64 variant word, when it has one.
    if (variant > 0xFFFFFFFFu) line.Text(" high ").Hex(static_cast<std::uint32_t>(variant >> 16 >> 16));
    line.Text(") -> ").Decimal(converted);
    line.Text(", size=").Decimal(size).Duration(start).Write();
    return converted;
}

// Owner of a block the host's converter handed out: given back with HostDSDisposePtr (traced)
// when the owner goes. A null block is nothing to give back and calls nothing, so that a
// release (no conversion) needs no host in the process.
class HostBlock : pql::Noncopyable {
public:
    explicit HostBlock(void* data) noexcept : data_(data) {}
    ~HostBlock() {
        if (data_ == nullptr) {
            return;
        }
        if (!trace::Enabled(trace::Level::Calls)) {
            HostDSDisposePtr(data_);
            return;
        }
        const std::int64_t start = trace::Ticks();
        HostDSDisposePtr(data_);
        trace::Line line;
        line.Text("  host DSDisposePtr(block)").Duration(start).Write();
    }

    // Lends the pointer without giving up ownership, so it must not be used after this object is
    // gone.
    void* Get() const noexcept { return data_; }

private:
    void* data_;
};

}  // namespace

Status SplitVariableReference(const pql::StringBase<pql::wchar>& reference, pql::StringBase<pql::wchar>& host,
                              pql::StringBase<pql::wchar>& path) {
    // The outputs count only with StatusOk: memory can run out after host is assigned and before
    // path is.
    try {
        const pql::wchar twoBackslashes[] = {Backslash, Backslash, 0};
        const std::uint32_t start = reference.Find(pql::StringBase<pql::wchar>(twoBackslashes));
        if (start == pql::StringBase<pql::wchar>::npos) {
            host = LocalHostName;
            path = reference;
            return StatusOk;
        }
        // For \\plc\Tags\x, start is 0, hostBegin 2 and hostEnd 5, which gives the host plc (3
        // characters) and the path Tags\x from position 6. Later backslashes stay in the path.
        const std::uint32_t hostBegin = start + 2;
        const std::uint32_t hostEnd = reference.Find(Backslash, hostBegin);
        if (hostEnd == pql::StringBase<pql::wchar>::npos) {
            return StatusInvalidArgument;
        }
        host = reference.Substring(hostBegin, hostEnd - hostBegin);
        path = reference.Substring(hostEnd + 1);
        return StatusOk;
    } catch (const std::bad_alloc&) {
        return StatusAssemblyFailure;
    }
}

Status EnableForcing(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                     const pql::wchar* target, bool enable) {
    if (refnum == 0) {
        const local::Outcome outcome = local::EnableForcing(target, enable);
        if (outcome.done) {
            return outcome.status;
        }
    }
    const Status refused = Checks(framework, target).Loaded().Given(target).Result();
    if (refused != StatusOk) {
        return refused;
    }
    // The configuration list never starts with a forcing assembly, so each call makes a new one.
    pql::CEConfigData document;
    pql::ComPtr<IylAssembly> assembly;
    bool found = false;
    Status status = transport::PrepareAssembly(framework, store, refnum, transport::ForcingAssemblyName(),
                                               transport::PendingKind::Configuration, document, assembly, found);
    if (status != StatusOk) {
        return status;
    }
    document.SetForcingEnabled(enable);
    status = transport::AttachDocument(document, assembly.Get());
    if (status != StatusOk) {
        return status;
    }
    if (refnum == 0) {
        return transport::SendPassthroughCommandWhileLocked(framework, target, assembly.Get(), EnableForcingCommand);
    }
    return transport::AddCommandAssembly(store, refnum, assembly.Get(), EnableForcingCommand);
}

Status ForceVariable(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                     const pql::wchar* reference, bool force, const void* value, std::uint32_t size) {
    const Status refused = Checks(framework).Given(reference).Result();
    if (refused != StatusOk) {
        return refused;
    }
    pql::StringBase<pql::wchar> host;
    pql::StringBase<pql::wchar> path;
    Status status;
    try {
        status = SplitVariableReference(pql::StringBase<pql::wchar>(reference), host, path);
    } catch (const std::bad_alloc&) {
        status = StatusAssemblyFailure;
    }
    if (status != StatusOk) {
        return transport::Step(status, [&](transport::trace::Line& line) {
            line.Text("the reference ").Quoted(reference);
            line.Text(status == StatusInvalidArgument ? " names a host but no variable after it"
                                                      : " could not be split into host and variable");
        });
    }
    if (refnum == 0) {
        const local::Outcome outcome = local::ForceVariable(host, path, force, value, size);
        if (outcome.done) {
            return outcome.status;
        }
    }
    return ForceVariableRemotely(framework, store, refnum, host, path, force, value, size);
}

Status ClearAllForces(transport::Framework& framework, const pql::wchar* target) {
    const local::Outcome outcome = local::ClearAllForces(target);
    if (outcome.done) {
        return outcome.status;
    }
    const Status refused = Checks(framework, target).Loaded().Given(target).Result();
    if (refused != StatusOk) {
        return refused;
    }
    return transport::SendNewPassthroughAssembly(framework, target, nullptr, ClearAllForcesCommand,
                                                 transport::Send::Locked);
}

Status ForceVariableFromHost(transport::Framework& framework, transport::PendingStore& store, std::uint32_t refnum,
                             const pql::wchar* reference, std::int32_t force, const std::uintptr_t* hostValue) {
    void* data = nullptr;
    std::int32_t size = 0;
    if (force != 0) {
        if (hostValue == nullptr) {
            return transport::Step(StatusInvalidArgument, [](transport::trace::Line& line) {
                line.Text("a value to force was asked for and none was given");
            });
        }
        const std::int32_t converted = ConvertHostValue(*hostValue, data, size);
        if (converted != 0) {
            return transport::Step(converted, [&](transport::trace::Line& line) {
                line.Text("the host could not convert the value of ").Quoted(reference).Text(": its error code");
            });
        }
    }
    // The host's block, if any, goes back to the host on every path from here.
    const HostBlock block(data);
    if (size < 0) {
        return transport::Step(StatusInvalidArgument, [&](transport::trace::Line& line) {
            line.Text("the host converted the value to a negative size: ").Decimal(size);
        });
    }
    return ForceVariable(framework, store, refnum, reference, force == 1, block.Get(),
                         static_cast<std::uint32_t>(size));
}

}  // namespace tq::quorvel::operations
