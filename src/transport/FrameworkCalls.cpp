#include "transport/FrameworkCalls.h"

#include <algorithm>
#include <cstring>

#include "config/Crc32.h"
#include "foundation/TaskMemory.h"
#include "transport/AssemblyKinds.h"
#include "transport/TraceSteps.h"

namespace tq::quorvel::transport::calls::detail {

namespace {

using trace::Line;

// Reinterprets the same characters without copying, so the result lives no longer than the text
// passed in.
const pql::wchar* Text(const OLECHAR* text) { return reinterpret_cast<const pql::wchar*>(text); }

// Runs the call and writes "  <name>(<given>) -> <result><answered> [N us]".
template <class Call, class Given, class Answered>
HRESULT Traced(const char* name, Call&& call, Given&& given, Answered&& answered) {
    const std::int64_t start = trace::Ticks();
    const HRESULT hr = call();
    Line line;
    line.Text("  ").Text(name).Text("(");
    given(line);
    line.Text(") -> ").Code(static_cast<std::uint32_t>(hr));
    answered(line, hr);
    line.Duration(start).Write();
    return hr;
}

// Fillers for calls without inputs or without outputs worth showing; they differ in signature
// because the second callback also takes the result.
const auto Nothing = [](Line&) {};
const auto NothingMore = [](Line&, HRESULT) {};

// ", status=<status>".
void StatusOutput(Line& line, std::int32_t status) {
    line.Text(", status=");
    AppendStatus(line, status);
}

// The identifier a conversation GUID carries, in registry form: "{...}", or "{...} in network
// order" for one given in network byte order.
void Identifier(Line& line, const GUID& value, Order order) {
    if (order == Order::Network) {
        line.Guid(ToHostOrder(value)).Text(" in network order");
    } else {
        line.Guid(value);
    }
}

// "N bytes, CRC-32 C" of a document.
void DocumentSize(Line& line, const void* data, std::uint32_t size) {
    // Null data is never read: its checksum is given as 0, whatever the size says.
    line.Decimal(size).Text(" bytes, CRC-32 ").Decimal(data != nullptr ? pql::Crc32(data, size) : 0);
}

// At level 3 the document's text follows its line.
void WriteWithDocument(Line& line, const void* data, std::uint32_t size) {
    const bool documents = trace::Enabled(trace::Level::Documents);
    // Below the documents level null and 0 are passed, so only the line itself is written.
    line.Write(documents ? data : nullptr, documents ? size : 0);
}

}  // namespace

bool BlockHolds(const char* call, const void* block, std::uint32_t size) noexcept {
    if (size == 0) {
        return true;
    }
    // The framework's blocks come from the task allocator, whose IMalloc tells their size.
    IMalloc* const allocator = pql::GetTaskMalloc();
    const SIZE_T held = block != nullptr && allocator != nullptr ? allocator->GetSize(const_cast<void*>(block)) : 0;
    if (block != nullptr && allocator != nullptr && held != static_cast<SIZE_T>(-1) && size <= held) {
        return true;
    }
    Step(BlockSizeExceeded, [&](Line& line) {
        line.Text(call).Text(" answered ").Decimal(size).Text(" bytes");
        if (block == nullptr) {
            line.Text(" without a block");
        } else if (allocator == nullptr || held == static_cast<SIZE_T>(-1)) {
            line.Text(" in a block whose size cannot be told");
        } else {
            line.Text(" in a block of ").Decimal(static_cast<std::int64_t>(held));
        }
        line.Text(": not read");
    });
    return false;
}

HRESULT GetName(IylAssembly& assembly, BSTR* name) {
    return Traced(
        "IylAssembly.GetName", [&] { return assembly.GetName(name); }, Nothing,
        [&](Line& line, HRESULT hr) {
            // The text is read only on success, and success codes other than 0 count as well.
            if (hr >= 0) line.Text(", ").Quoted(Text(*name));
        });
}

HRESULT SetName(IylAssembly& assembly, const pql::wchar* name) {
    return Traced(
        "IylAssembly.SetName", [&] { return assembly.SetName(name); }, [&](Line& line) { line.Quoted(name); },
        NothingMore);
}

HRESULT GetDeployedText(IylAssembly& assembly, BSTR* text) {
    return Traced(
        "IylAssembly.GetDeployedText", [&] { return assembly.GetDeployedText(text); }, Nothing,
        [&](Line& line, HRESULT hr) {
            if (hr >= 0) line.Text(", ").Quoted(Text(*text));
        });
}

HRESULT SetDeployedText(IylAssembly& assembly, BSTR text) {
    return Traced(
        "IylAssembly.SetDeployedText", [&] { return assembly.SetDeployedText(text); },
        [&](Line& line) { line.Quoted(Text(text)); }, NothingMore);
}

HRESULT SetChecksumText(IylAssembly& assembly, const pql::wchar* text) {
    return Traced(
        "IylAssembly.SetChecksumText", [&] { return assembly.SetChecksumText(text); },
        [&](Line& line) { line.Quoted(text); }, NothingMore);
}

HRESULT SetTypeId(IylAssembly& assembly, const GUID& type) {
    return Traced(
        "IylAssembly.SetTypeId", [&] { return assembly.SetTypeId(type); }, [&](Line& line) { line.Guid(type); },
        NothingMore);
}

HRESULT GetData(IylAssembly& assembly, void** data, std::uint32_t* size) {
    const std::int64_t start = trace::Ticks();
    HRESULT hr = assembly.GetData(data, size);
    if (hr >= 0 && !BlockHolds("IylAssembly.GetData", *data, *size)) {
        hr = BlockSizeExceeded;
    }
    const bool read = hr >= 0 && *data != nullptr;
    Line line;
    line.Text("  IylAssembly.GetData() -> ").Code(static_cast<std::uint32_t>(hr));
    if (read) {
        DocumentSize(line.Text(", "), *data, *size);
    }
    line.Duration(start);
    WriteWithDocument(line, read ? *data : nullptr, read ? *size : 0);
    return hr;
}

HRESULT SetData(IylAssembly& assembly, const void* data, std::uint32_t size) {
    const std::int64_t start = trace::Ticks();
    const HRESULT hr = assembly.SetData(data, size);
    Line line;
    line.Text("  IylAssembly.SetData(");
    DocumentSize(line, data, size);
    line.Text(") -> ").Code(static_cast<std::uint32_t>(hr)).Duration(start);
    WriteWithDocument(line, data, size);
    return hr;
}

HRESULT SetLockData(IylAssembly& assembly, const void* data, std::uint32_t size) {
    return Traced(
        "IylAssembly.SetData", [&] { return assembly.SetData(data, size); },
        [&](Line& line) {
            line.Text("lock identifier ");
            if (size == sizeof(GUID)) {
                GUID carried;
                std::memcpy(&carried, data, sizeof carried);
                Identifier(line, carried, Order::Network);
            } else {
                line.Bytes(data, size);
            }
            line.Text(", ").Decimal(size).Text(" bytes");
        },
        NothingMore);
}

HRESULT Open(AssemblyHostEndPoint& endPoint) {
    return Traced(
        "AssemblyHostEndPoint.Open", [&] { return endPoint.Open(); }, Nothing, NothingMore);
}

HRESULT Close(AssemblyHostEndPoint& endPoint) {
    return Traced(
        "AssemblyHostEndPoint.Close", [&] { return endPoint.Close(); }, Nothing, NothingMore);
}

HRESULT Deploy(AssemblyHostEndPoint& endPoint, IylAssembly* assembly, std::int32_t mode) {
    return Traced(
        "AssemblyHostEndPoint.Deploy", [&] { return endPoint.Deploy(assembly, mode); },
        [&](Line& line) { line.Field("mode").Decimal(mode); }, NothingMore);
}

HRESULT BeginResults(AssemblyHostEndPoint& endPoint, std::uint32_t* count, std::int32_t* status) {
    return Traced(
        "AssemblyHostEndPoint.BeginResults", [&] { return endPoint.BeginResults(count, status); }, Nothing,
        [&](Line& line, HRESULT) {
            // Count and status are read whatever the result, so both pointers must be non-null and
            // their targets should hold a value before the call.
            line.Text(", count=").Decimal(*count);
            StatusOutput(line, *status);
        });
}

HRESULT NextResult(AssemblyHostEndPoint& endPoint, std::int32_t* status) {
    // The two null arguments match the untraced wrapper; the status is the only output asked for.
    return Traced(
        "AssemblyHostEndPoint.NextResult", [&] { return endPoint.NextResult(nullptr, nullptr, status); }, Nothing,
        [&](Line& line, HRESULT) { StatusOutput(line, *status); });
}

HRESULT FinalStatus(AssemblyHostEndPoint& endPoint, std::int32_t* status) {
    return Traced(
        "AssemblyHostEndPoint.FinalStatus", [&] { return endPoint.FinalStatus(status); }, Nothing,
        [&](Line& line, HRESULT hr) {
            // The test is against 0, not against the sign: 0 reads as "does not apply" and any
            // other result as "applies".
            line.Text(hr != 0 ? " (applies)" : " (does not apply)");
            StatusOutput(line, *status);
        });
}

HRESULT Fetch(AssemblyHostEndPoint& endPoint, const pql::wchar* name, IylAssembly** assembly, std::int32_t* status) {
    // The status is traced even when the call fails; the assembly pointer is not traced.
    return Traced(
        "AssemblyHostEndPoint.Fetch", [&] { return endPoint.Fetch(name, assembly, status); },
        [&](Line& line) { line.Quoted(name); }, [&](Line& line, HRESULT) { StatusOutput(line, *status); });
}

HRESULT FindDeployed(AssemblyHostEndPoint& endPoint, BSTR name, IylAssembly** assembly) {
    return Traced(
        "AssemblyHostEndPoint.FindDeployed", [&] { return endPoint.FindDeployed(name, assembly); },
        [&](Line& line) { line.Quoted(Text(name)); },
        [&](Line& line, HRESULT hr) {
            // Three outcomes: 0 is a hit, a positive code such as 1 means that nothing is deployed
            // under the name, and a negative code adds no words because the result already shows
            // the failure.
            line.Text(hr == 0 ? " (deployed)" : hr > 0 ? " (none deployed)" : "");
        });
}

HRESULT Open(AssemblyPackageSender& sender, const GUID& conversation, Order order) {
    return Traced(
        "AssemblyPackageSender.Open", [&] { return sender.Open(conversation); },
        [&](Line& line) { Identifier(line.Field("conversation"), conversation, order); }, NothingMore);
}

HRESULT Send(AssemblyPackageSender& sender, IylAssembly* assembly, std::int32_t command, const GUID& conversation,
             void** reply, std::uint32_t* replySize, std::int32_t* status, Order order) {
    return Traced(
        "AssemblyPackageSender.Send",
        [&] {
            const HRESULT hr = sender.Send(assembly, command, conversation, reply, replySize, status);
            return hr >= 0 && reply != nullptr && replySize != nullptr &&
                           !BlockHolds("AssemblyPackageSender.Send", *reply, *replySize)
                       ? BlockSizeExceeded
                       : hr;
        },
        [&](Line& line) {
            Identifier(line.Field("command").Decimal(command).Field("conversation"), conversation, order);
        },
        [&](Line& line, HRESULT hr) {
            StatusOutput(line, *status);
            if (reply != nullptr && replySize != nullptr) {
                // A reply whose size does not fit its block is not read here either.
                const std::uint32_t shown = hr >= 0 && *reply != nullptr ? std::min<std::uint32_t>(*replySize, 64) : 0;
                line.Text(", reply=").Decimal(*replySize).Text(" bytes ");
                if (shown == sizeof(GUID) && order == Order::Network) {
                    GUID granted;
                    std::memcpy(&granted, *reply, sizeof granted);
                    Identifier(line, granted, order);
                } else {
                    line.Bytes(*reply, shown);
                }
            }
        });
}

HRESULT Close(AssemblyPackageSender& sender) {
    return Traced(
        "AssemblyPackageSender.Close", [&] { return sender.Close(); }, Nothing, NothingMore);
}

}  // namespace tq::quorvel::transport::calls::detail
