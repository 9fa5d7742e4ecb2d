// The host's own way into the deployment framework: one loader for its process, the read of a
// target's configuration through transport's FetchConfiguration (the read that the library's
// queries make) and the passthrough assembly of a send.
#include <cstring>
#include <exception>
#include <new>

#include "foundation/ComPtr.h"
#include "foundation/StringBase.h"
#include "foundation/TaskMemory.h"
#include "host/HostCall.h"
#include "quorvel_host.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"
#include "transport/Delivery.h"
#include "transport/Framework.h"
#include "transport/FrameworkCalls.h"
#include "transport/TraceSteps.h"

namespace tq::quorvel::host {

namespace {

// The framework of the host's process. The loader takes the framework's own imports from beside
// it, so a host linked statically needs none of them itself.
transport::FrameworkLoader& Framework() {
    static transport::FrameworkLoader loader;
    return loader;
}

const char* const NoArguments = "";

// The fetched assembly's data copied into `bytes`: StatusAssemblyFailure when it cannot be read
// or memory runs out.
Status CopyData(IylAssembly& assembly, std::vector<std::uint8_t>& bytes) {
    pql::TaskMemoryBlock data;
    std::uint32_t size = 0;
    const HRESULT got = transport::calls::GetData(assembly, data.Put(), &size);
    if (got < 0) {
        return transport::Step(StatusAssemblyFailure, [&](trace::Line& line) {
            line.Text("the data of the fetched configuration could not be read: ")
                .Code(static_cast<std::uint32_t>(got));
        });
    }
    const auto* first = static_cast<const std::uint8_t*>(data.Get());
    try {
        bytes.assign(first, first + (first != nullptr ? size : 0));
    } catch (const std::bad_alloc&) {
        return transport::Step(StatusAssemblyFailure, [&](trace::Line& line) {
            line.Text("memory ran out for ").Decimal(size).Text(" bytes of the fetched configuration");
        });
    }
    return StatusOk;
}

Status Read(const pql::wchar* target, std::vector<std::uint8_t>& bytes) {
    const Status loaded = Framework().Load();
    if (loaded != StatusOk) {
        return loaded;
    }
    const pql::StringBase<pql::wchar> name = transport::ConfigurationAssemblyName();
    pql::ComPtr<IylAssembly> assembly;
    Status status = transport::CreatePassthroughAssembly(Framework(), name, assembly);
    if (status != StatusOk) {
        return status;
    }
    status = transport::FetchConfiguration(Framework(), target, name, assembly);
    if (status == StatusNotOnTarget) {
        return transport::Step(status, [&](trace::Line& line) { line.Quoted(target).Text(" holds no configuration"); });
    }
    return status != StatusOk ? status : CopyData(*assembly, bytes);
}

Status Create(const std::vector<std::uint8_t>& bytes, pql::ComPtr<IylAssembly>& assembly) {
    const Status loaded = Framework().Load();
    if (loaded != StatusOk) {
        return loaded;
    }
    const Status created =
        transport::CreatePassthroughAssembly(Framework(), transport::PassthroughAssemblyName(), assembly);
    if (created != StatusOk) {
        return created;
    }
    const HRESULT set = transport::calls::SetData(*assembly, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (set < 0) {
        assembly.Reset();
        return transport::Step(StatusAssemblyFailure, [&](trace::Line& line) {
            line.Text("the passthrough assembly could not take ")
                .Decimal(static_cast<std::int64_t>(bytes.size()))
                .Text(" bytes: ")
                .Code(static_cast<std::uint32_t>(set));
        });
    }
    return StatusOk;
}

}  // namespace

qv_status LoadFramework() {
    return TracedHostCall(
        "LoadFramework", [](trace::Line& line) { line.Text(NoArguments); }, [] { return Framework().Load(); });
}

qv_status ReadConfiguration(const std::u16string& target, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const auto* name = reinterpret_cast<const pql::wchar*>(target.c_str());
    return TracedHostCall(
        "ReadConfiguration", [&](trace::Line& line) { line.Field("target").Quoted(name); },
        [&] {
            if (target.empty()) {
                return transport::Step(StatusInvalidArgument,
                                       [](trace::Line& line) { line.Text("the read was given an empty target"); });
            }
            return Read(name, bytes);
        });
}

bool SameTarget(const std::u16string& a, const std::u16string& b) {
    const auto* p = reinterpret_cast<const pql::wchar*>(a.data());
    const auto* q = reinterpret_cast<const pql::wchar*>(b.data());
    return pql::CompareNoCase(p, p + a.size(), q, q + b.size()) == 0;
}

PassthroughAssembly::~PassthroughAssembly() {
    if (assembly_ != nullptr) {
        assembly_->Release();
    }
}

qv_status CreatePassthroughAssembly(const std::vector<std::uint8_t>& bytes, PassthroughAssembly& assembly) {
    if (assembly.assembly_ != nullptr) {
        assembly.assembly_->Release();
        assembly.assembly_ = nullptr;
    }
    return TracedHostCall(
        "CreatePassthroughAssembly",
        [&](trace::Line& line) { line.Field("bytes").Decimal(static_cast<std::int64_t>(bytes.size())); },
        [&] {
            pql::ComPtr<IylAssembly> created;
            const Status status = Create(bytes, created);
            if (status == StatusOk) {
                assembly.assembly_ = created.Detach();
            }
            return status;
        });
}

}  // namespace tq::quorvel::host
