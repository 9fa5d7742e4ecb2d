// Two processes changing one controller's configuration at once, through a store of the
// stand-in that both share: every change that a call answered 0 for must be in the controller
// afterwards. The children are this program, run with a task in the environment; each traces
// its calls into a file of its own, from which the parent counts the deploys that the
// controller refused because another deploy came first, and the retries.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "OperationFixture.h"
#include "TraceFile.h"

namespace {

using namespace qv::test;

const Utf16 Target = u"10.0.9.1";
const wchar_t* const TaskVariable = L"QV_EDITS_TASK";
const wchar_t* const OutputVariable = L"QV_EDITS_OUTPUT";
const wchar_t* const GateVariable = L"QV_EDITS_GATE";

using Fields = std::tuple<std::int32_t, std::uint32_t, std::uint32_t, std::int32_t>;  // all but the code
using Model = std::map<std::int32_t, Fields>;

std::wstring Variable(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(value, n) : std::wstring();
}

// What a child reports: the status of each call, and the faults it expects in the controller.
struct Report {
    std::vector<std::int32_t> statuses;
    Model model;
};

void Write(const std::wstring& path, const Report& report) {
    std::ofstream out(path.c_str());
    for (std::int32_t s : report.statuses) out << "S " << s << "\n";
    for (const auto& [code, f] : report.model) {
        out << "F " << code << " " << std::get<0>(f) << " " << std::get<1>(f) << " " << std::get<2>(f) << " "
            << std::get<3>(f) << "\n";
    }
}

Report ReadReport(const std::wstring& path) {
    Report report;
    std::ifstream in(path.c_str());
    std::string kind;
    while (in >> kind) {
        if (kind == "S") {
            std::int32_t s = 0;
            in >> s;
            report.statuses.push_back(s);
        } else {
            std::int32_t code = 0, level = 0, after = 0;
            std::uint32_t threshold = 0, sample = 0;
            in >> code >> level >> threshold >> sample >> after;
            report.model[code] = Fields{level, threshold, sample, after};
        }
    }
    return report;
}

// ---- the children's tasks ----------------------------------------------------------------------

struct Child : Exports {
    explicit Child(const LoadedLibrary& library) : Exports(library) {}

    std::int32_t Add(std::uint32_t refnum, std::int32_t code, std::int32_t level) {
        const ConfFault fault{code, level, 2, 3, -1};
        return addFault(refnum, Target.c_str(), &fault);
    }

    // `count` additions of the codes base, base + 1, ...: each one that answers 0 is expected.
    Report Adds(std::int32_t base, std::int32_t count) {
        Report report;
        for (std::int32_t k = 0; k < count; ++k) {
            report.statuses.push_back(Add(0, base + k, k));
            if (report.statuses.back() == 0) report.model[base + k] = Fields{k, 2, 3, -1};
        }
        return report;
    }

    // Additions, changes and removals of twelve codes of its own in a pseudo-random order.
    Report Mixed(std::int32_t base, std::int32_t count) {
        Report report;
        std::uint32_t seed = 2654435761u * static_cast<std::uint32_t>(base + 1);
        for (std::int32_t k = 0; k < count; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const std::int32_t code = base + static_cast<std::int32_t>((seed >> 8) % 12);
            const bool remove = (seed >> 20) % 3 == 0;
            const std::int32_t status = remove ? clearConfigured(0, Target.c_str(), code) : Add(0, code, k);
            report.statuses.push_back(status);
            if (status != 0) continue;
            if (remove) {
                report.model.erase(code);
            } else {
                report.model[code] = Fields{k, 2, 3, -1};
            }
        }
        return report;
    }

    // Transaction k removes the code base + k - 1, adds base + k and sets the period.
    Report Transactions(std::int32_t base, std::int32_t count) {
        Report report;
        for (std::int32_t k = 0; k < count; ++k) {
            std::uint32_t refnum = 0;
            std::int32_t status = start(Target.c_str(), &refnum);
            if (status == 0 && k > 0) status = clearConfigured(refnum, Target.c_str(), base + k - 1);
            if (status == 0) status = Add(refnum, base + k, k);
            if (status == 0) status = setPeriod(refnum, Target.c_str(), static_cast<std::uint32_t>(base + k));
            if (status == 0) {
                status = apply(refnum);
            } else {
                cancel(refnum);
            }
            report.statuses.push_back(status);
            if (status == 0) {
                report.model.erase(base + k - 1);
                report.model[base + k] = Fields{k, 2, 3, -1};
            }
        }
        return report;
    }
};

// Run only as a child of the tests below (they set the task).
TEST(ProcessEditsChild, Run) {
    const std::wstring task = Variable(TaskVariable);
    if (task.empty()) {
        GTEST_SKIP() << "runs as a child process of the ProcessEdits tests";
    }
    std::wistringstream words(task);
    std::wstring kind;
    std::int32_t base = 0, count = 0;
    words >> kind >> base >> count;
    // The journal's copies of every document would outgrow its bounds: the trace counts instead.
    SimClient::Main().SetJournaling(0);
    const LoadedLibrary library;
    Child child(library);
    const HANDLE gate = OpenEventW(SYNCHRONIZE, FALSE, Variable(GateVariable).c_str());
    ASSERT_NE(gate, nullptr);
    WaitForSingleObject(gate, INFINITE);  // both children start together
    CloseHandle(gate);
    const Report report = kind == L"adds"    ? child.Adds(base, count)
                          : kind == L"mixed" ? child.Mixed(base, count)
                                             : child.Transactions(base, count);
    Write(Variable(OutputVariable), report);
}

// ---- the parent --------------------------------------------------------------------------------

class ProcessEdits : public OperationFixture {
protected:
    ProcessEdits() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"qv-process-edits-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        SetEnvironmentVariableW(L"QUORVEL_SIM_STORE", folder_.c_str());
        sim.Reset();
    }
    ~ProcessEdits() override {
        sim.Reset();  // removes the store's files
        SetEnvironmentVariableW(L"QUORVEL_SIM_STORE", nullptr);
        for (const std::wstring& file : files_) DeleteFileW(file.c_str());
        EXPECT_TRUE(RemoveDirectoryW(folder_.c_str())) << "the store folder kept files";
    }

    struct Outcome {
        std::vector<Report> reports;
        std::uint32_t calls = 0, failures = 0, retries = 0, refusals = 0, exhausted = 0, remade = 0;
    };

    // Runs the task in two children at once, `bases` apart, and reads their reports and traces.
    Outcome RunChildren(const std::wstring& kind, std::int32_t count) {
        const std::wstring gateName = L"qv-process-edits-gate-" + std::to_wstring(GetCurrentProcessId());
        const HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, gateName.c_str());
        EXPECT_NE(gate, nullptr);
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const HANDLE quiet = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherited, OPEN_EXISTING, 0, nullptr);
        std::vector<PROCESS_INFORMATION> children;
        std::vector<std::wstring> outputs, traces;
        for (int c = 0; c < 2; ++c) {
            outputs.push_back(folder_ + L"-child" + std::to_wstring(c) + L".txt");
            traces.push_back(folder_ + L"-child" + std::to_wstring(c) + L".trace");
            files_.push_back(outputs.back());
            files_.push_back(traces.back());
            DeleteFileW(outputs.back().c_str());
            DeleteFileW(traces.back().c_str());
            const ScopedVariable task(
                TaskVariable, (kind + L" " + std::to_wstring(c * 1000 + 1) + L" " + std::to_wstring(count)).c_str());
            const ScopedVariable output(OutputVariable, outputs.back().c_str());
            const ScopedVariable gateVariable(GateVariable, gateName.c_str());
            const ScopedVariable trace(L"QUORVEL_TRACE", traces.back().c_str());
            const ScopedVariable level(L"QUORVEL_TRACE_LEVEL", L"2");
            std::wstring command = L"\"" + BinaryFolder() + L"api_tests.exe\" --gtest_filter=ProcessEditsChild.Run";
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            startup.dwFlags = STARTF_USESTDHANDLES;  // the children's own output goes nowhere
            startup.hStdInput = startup.hStdOutput = startup.hStdError = quiet;
            PROCESS_INFORMATION process{};
            EXPECT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                       &process))
                << "CreateProcessW failed: error " << GetLastError();
            children.push_back(process);
        }
        SetEvent(gate);
        for (PROCESS_INFORMATION& p : children) {
            WaitForSingleObject(p.hProcess, INFINITE);
            DWORD code = 1;
            GetExitCodeProcess(p.hProcess, &code);
            EXPECT_EQ(code, 0u) << "a child failed";
            CloseHandle(p.hProcess);
            CloseHandle(p.hThread);
        }
        CloseHandle(gate);
        CloseHandle(quiet);
        Outcome outcome;
        for (int c = 0; c < 2; ++c) {
            outcome.reports.push_back(ReadReport(outputs[c]));
            for (std::int32_t s : outcome.reports.back().statuses) {
                ++outcome.calls;
                if (s != 0) ++outcome.failures;
                EXPECT_TRUE(s == 0 || s == QV_STATUS_TARGET_FAILURE) << "status " << s;
            }
            CountTrace(traces[c], outcome);
        }
        EXPECT_EQ(outcome.calls, 2u * static_cast<std::uint32_t>(count));
        std::printf(
            "  %ls: %u calls, %u failed (%u after 5 refused deploys), %u refusals by the revision check, "
            "%u retries after them, %u documents made again at the deployed-text step\n",
            kind.c_str(), outcome.calls, outcome.failures, outcome.exhausted, outcome.refusals, outcome.retries,
            outcome.remade);
        return outcome;
    }

    // Retries and refusals by the revision check, from a child's trace.
    static void CountTrace(const std::wstring& path, Outcome& outcome) {
        const std::string stale = std::to_string(static_cast<std::int32_t>(SimStatusStaleRevision));
        std::ifstream in(path.c_str());
        for (std::string line; std::getline(in, line);) {
            if (line.find("moved on meanwhile") != std::string::npos) ++outcome.retries;
            if (line.find("kept changing") != std::string::npos) ++outcome.exhausted;
            if (line.find("not the one the document was made on") != std::string::npos) ++outcome.remade;
            if (line.find("AssemblyHostEndPoint.BeginResults") != std::string::npos &&
                line.find(stale) != std::string::npos) {
                ++outcome.refusals;
            }
        }
    }

    // The controller's fault configurations as the library reads them back.
    Model Listed() {
        std::uint32_t count = 0;
        EXPECT_EQ(faultCount(0, Target.c_str(), &count), 0);
        std::vector<std::uint32_t> storage(1 + (count + 1) * sizeof(ConfFault) / sizeof(std::uint32_t));
        auto* block = reinterpret_cast<_ConfFaultArray*>(storage.data());
        block->count = count;
        EXPECT_EQ(allFaults(0, Target.c_str(), &block), 0);
        Model faults;
        for (std::uint32_t i = 0; i < block->count; ++i) {
            const ConfFault& f = block->faults[i];
            faults[f.Code] = Fields{f.Level, f.FailureThreshold, f.SampleTime, f.AfterLevel};
        }
        return faults;
    }

    static Model Union(const Outcome& outcome) {
        Model all;
        for (const Report& r : outcome.reports) all.insert(r.model.begin(), r.model.end());
        return all;
    }

    std::wstring folder_;
    std::vector<std::wstring> files_;
};

TEST_F(ProcessEdits, TwoProcessesAddingToOneControllerKeepEveryAddition) {
    const Outcome outcome = RunChildren(L"adds", 200);
    const Model listed = Listed();
    for (const auto& [code, fields] : Union(outcome)) {
        const auto found = listed.find(code);
        ASSERT_NE(found, listed.end()) << "code " << code << " answered 0 and is lost";
        EXPECT_EQ(found->second, fields);
    }
    EXPECT_EQ(listed.size(), outcome.calls - outcome.failures) << "nothing else";
}

TEST_F(ProcessEdits, TwoProcessesAddingAndRemovingEndAsTheirModelsSay) {
    const Outcome outcome = RunChildren(L"mixed", 120);
    EXPECT_EQ(Listed(), Union(outcome));
}

TEST_F(ProcessEdits, TwoProcessesApplyingTransactionsEndAsTheirModelsSay) {
    const Outcome outcome = RunChildren(L"transactions", 60);
    EXPECT_EQ(Listed(), Union(outcome));
}

}  // namespace
