// The trace of the exports (osdep/Trace.h, level 1): an entry line with the export's name and
// arguments, and an exit line with its status, what it handed out, and its duration, both under
// the call's own number, which every line written during the call carries too.
//
//     > SetIOScanPeriod(refnum=0, target="10.0.0.5", period=20000)
//     < SetIOScanPeriod -> StatusOk (0) [812 us]
//     > GetConfiguredFaultCount(refnum=0, target="10.0.0.5", count=given)
//     < GetConfiguredFaultCount -> StatusOk (0), count=2 [640 us]
//
// An export that runs inside another export of the same thread (the plain-named exports with
// bodies of their own call the traced C++ exports) writes no lines of its own: its steps belong
// to the outer call, which has the one entry, exit and number.
//
// Off, an export pays the one load of TracedExport's test.
#pragma once

#include <cstdint>

#include "api/ExportGuard.h"
#include "api/Status.h"
#include "foundation/Noncopyable.h"
#include "foundation/StringBase.h"
#include "osdep/Trace.h"

namespace tq::quorvel {

namespace trace = pql::osdep::trace;

// An export's arguments as its entry line shows them: numbers, the target quoted, and of other
// pointers only what the export itself reads.
class ExportArguments {
public:
    explicit ExportArguments(trace::Line& line) noexcept : line_(line) {}

    ExportArguments& Refnum(std::uint32_t refnum) noexcept { return Number("refnum", refnum); }
    ExportArguments& Target(const pql::wchar* target, const char* name = "target") noexcept {
        line_.Field(name).Quoted(target);
        return *this;
    }
    ExportArguments& Number(const char* name, std::int64_t value) noexcept {
        line_.Field(name).Decimal(value);
        return *this;
    }
    // "given" or "null".
    ExportArguments& Pointer(const char* name, const void* pointer) noexcept {
        line_.Field(name).Text(pointer != nullptr ? "given" : "null");
        return *this;
    }
    trace::Line& Line() noexcept { return line_; }

private:
    trace::Line& line_;
};

// What an export handed out, as its exit line shows it after the status: ", name=value" each.
class ExportOutputs {
public:
    explicit ExportOutputs(trace::Line& line) noexcept : line_(line) {}

    ExportOutputs& Number(const char* name, std::int64_t value) noexcept {
        line_.Text(", ").Text(name).Text("=").Decimal(value);
        return *this;
    }
    // ", " and the line's text from there on, written by the caller.
    trace::Line& Next() noexcept { return line_.Text(", "); }

private:
    trace::Line& line_;
};

// One traced export call: its number made current on this thread from construction to exit.
class ExportCall : pql::Noncopyable {
public:
    explicit ExportCall(const char* name) noexcept;
    // "> name(" arguments ")".
    template <class Arguments>
    void Enter(Arguments& arguments) const noexcept {
        trace::Line line;
        line.Text("> ").Text(name_).Text("(");
        ExportArguments written(line);
        arguments(written);
        line.Text(")").Write();
    }
    // "< name -> status [N us]".
    void Exit(Status status) const noexcept { Exit(status, nullptr, nullptr); }
    // "< name -> status, <outputs> [N us]": `outputs(written, status)` writes what the export
    // handed out (ExportOutputs) after the status.
    template <class Outputs>
    void Exit(Status status, const Outputs& outputs) const noexcept {
        const auto write = [](ExportOutputs& written, Status s, const void* o) {
            (*static_cast<const Outputs*>(o))(written, s);
        };
        Exit(status, write, &outputs);
    }
    // "< name [N us]", for an export without a status.
    void Exit() const noexcept;

private:
    void Exit(Status status, void (*outputs)(ExportOutputs&, Status, const void*), const void* context) const noexcept;

    const char* name_;
    std::uint32_t number_;
    trace::CallScope scope_;
    std::int64_t start_;
};

// The export's operation inside the export guard, traced when the trace is on; `outputs`
// (ExportCall::Exit) writes what the export handed out on its exit line.
template <class Arguments, class Operation, class Outputs>
Status TracedExport(const char* name, Arguments&& arguments, Operation&& operation, Outputs&& outputs) noexcept {
    if (!trace::Begin(trace::Level::Exports) || trace::CurrentCall() != 0) {
        return GuardExport(operation);
    }
    const ExportCall call(name);
    call.Enter(arguments);
    const Status status = GuardExport(operation);
    call.Exit(status, outputs);
    return status;
}

// The same for an export that hands nothing out beyond its status.
template <class Arguments, class Operation>
Status TracedExport(const char* name, Arguments&& arguments, Operation&& operation) noexcept {
    return TracedExport(name, arguments, operation, [](ExportOutputs&, Status) {});
}

// The same for the host-binding setters, which answer no status.
template <class Operation>
void TracedSetter(const char* name, const char* field, std::int64_t value, Operation&& operation) noexcept {
    if (!trace::Begin(trace::Level::Exports) || trace::CurrentCall() != 0) {
        operation();
        return;
    }
    const ExportCall call(name);
    const auto arguments = [&](ExportArguments& a) { a.Number(field, value); };
    call.Enter(arguments);
    operation();
    call.Exit();
}

}  // namespace tq::quorvel
