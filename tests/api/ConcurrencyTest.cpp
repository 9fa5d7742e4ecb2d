// Concurrent callers: eight threads call a mix of exports at once, on controllers of their own,
// on two controllers they share and on one transaction they share, and the same calls are then
// run again one at a time. Both runs must give the same statuses and outputs, the same journal
// per controller (no change lost or doubled) and the same controllers, and leave no reference.
//
// Each thread makes at least 10,000 calls (rounded up to whole epochs), about 30 s under Wine
// for the threads and 17 s for the calls one at a time; QUORVEL_CONCURRENCY_CALLS sets another
// count per thread (a smaller one for a quick run).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "OperationFixture.h"
#include "TempDirectory.h"
#include "TraceFile.h"

namespace qv::test {
namespace {

constexpr std::uint32_t ThreadCount = 8;
constexpr std::uint32_t DefaultCallsPerThread = 10000;
// Calls one iteration of a thread makes (RunIteration), and iterations per epoch: at the end
// of each epoch the shared transaction is applied and a new one started.
constexpr std::uint32_t CallsPerIteration = 11;
constexpr std::uint32_t IterationsPerEpoch = 25;
// A run that does not end within this time is taken for a deadlock.
constexpr auto EpochTimeLimit = std::chrono::seconds(120);

const Utf16 SharedForcing = u"10.77.1.1";  // the shared transaction's target
const Utf16 SharedClearing = u"10.77.1.2";

Utf16 OwnTarget(std::uint32_t thread) {
    const std::string text = "10.77.0." + std::to_string(thread + 1);
    return Utf16(text.begin(), text.end());
}

Utf16 Text(const std::string& text) { return Utf16(text.begin(), text.end()); }

std::uint32_t CallsPerThread() {
    const char* text = std::getenv("QUORVEL_CONCURRENCY_CALLS");
    const long calls = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return calls > 0 ? static_cast<std::uint32_t>(calls) : DefaultCallsPerThread;
}

// Journal entries counted by target, call and command.
using Tally = std::map<std::tuple<Utf16, std::string, std::int32_t>, std::uint32_t>;

class ConcurrencyTest : public OperationFixture {
protected:
    // Everything one run leaves behind to be compared.
    struct Run {
        std::vector<std::vector<std::int64_t>> results;  // per thread: every status and output
        std::vector<std::int64_t> sharedApplies;         // the shared transaction's applies
        Tally journal;
        double seconds = 0;
    };

    // One iteration of thread `t`: its own transaction, sends to its own controller and to a
    // shared one, and two changes to the shared transaction `shared`.
    void RunIteration(std::uint32_t t, std::uint32_t i, std::uint32_t shared, std::vector<std::int64_t>& out) {
        const Utf16 own = OwnTarget(t);
        std::uint32_t refnum = 0;
        out.push_back(start(own.c_str(), &refnum));
        out.push_back(setPeriod(refnum, own.c_str(), 1000 + i));
        const std::uint32_t value = i;
        const Utf16 variable = Text("\\\\") + own + Text("\\v" + std::to_string(i % 5));
        out.push_back(forceVariable(refnum, variable.c_str(), true, &value, sizeof value));
        std::uint32_t period = 0, publishing = 0, priority = 0, powerup = 0;
        out.push_back(getProperties(refnum, own.c_str(), &period, &publishing, &priority, &powerup));
        out.push_back(period);
        out.push_back(i % 2 == 0 ? apply(refnum) : cancel(refnum));
        out.push_back(setMode(own.c_str(), static_cast<std::int32_t>(i % 3)));
        out.push_back(updatePublished(own.c_str()));
        out.push_back(clearFault(SharedClearing.c_str(), static_cast<std::int32_t>(t * 1000 + i)));
        // Names and codes repeat every epoch, so that the shared controller's lists stay short.
        const Utf16 sharedVariable = Text("s" + std::to_string(t) + "_" + std::to_string(i % IterationsPerEpoch));
        out.push_back(forceVariable(shared, sharedVariable.c_str(), true, nullptr, 0));
        const ConfFault fault{static_cast<std::int32_t>(t * 100 + i % IterationsPerEpoch), 1, 2, 3, 0};
        out.push_back(addFault(shared, SharedForcing.c_str(), &fault));
        std::uint32_t count = 0;
        out.push_back(faultCount(0, own.c_str(), &count));
        out.push_back(count);
    }

    void RunEpoch(std::uint32_t t, std::uint32_t epoch, std::uint32_t shared, std::vector<std::int64_t>& out) {
        for (std::uint32_t k = 0; k < IterationsPerEpoch; ++k) {
            RunIteration(t, epoch * IterationsPerEpoch + k, shared, out);
        }
    }

    // Applies the epoch's shared transaction and moves the journal into the tally.
    void EndEpoch(std::uint32_t shared, Run& run) {
        run.sharedApplies.push_back(apply(shared));
        std::vector<SimJournalEntry> entries(4096);
        for (;;) {
            const std::int32_t taken = sim.JournalTake(entries.data(), static_cast<std::int32_t>(entries.size()));
            ASSERT_GE(taken, 0);
            if (taken == 0) {
                break;
            }
            for (std::int32_t k = 0; k < taken; ++k) {
                const SimJournalEntry& e = entries[static_cast<std::size_t>(k)];
                ++run.journal[{reinterpret_cast<const char16_t*>(e.target), e.call, e.command}];
            }
        }
    }

    std::uint32_t StartShared() {
        std::uint32_t refnum = 0;
        EXPECT_EQ(start(SharedForcing.c_str(), &refnum), 0);
        return refnum;
    }

    // The threads run each epoch at once; the test's thread ends it once all are through.
    Run RunConcurrently(std::uint32_t epochs) {
        Run run;
        run.results.resize(ThreadCount);
        std::mutex mutex;
        std::condition_variable changed;
        std::uint32_t epochStarted = 0;  // epochs released so far
        std::uint32_t finished = 0;      // threads through the current epoch
        std::uint32_t shared = 0;

        const auto begin = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (std::uint32_t t = 0; t < ThreadCount; ++t) {
            threads.emplace_back([&, t] {
                for (std::uint32_t epoch = 0; epoch < epochs; ++epoch) {
                    std::uint32_t refnum = 0;
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        changed.wait(lock, [&] { return epochStarted > epoch; });
                        refnum = shared;
                    }
                    RunEpoch(t, epoch, refnum, run.results[t]);
                    std::lock_guard<std::mutex> lock(mutex);
                    ++finished;
                    changed.notify_all();
                }
            });
        }
        for (std::uint32_t epoch = 0; epoch < epochs; ++epoch) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                shared = StartShared();
                finished = 0;
                ++epochStarted;
            }
            changed.notify_all();
            std::unique_lock<std::mutex> lock(mutex);
            if (!changed.wait_for(lock, EpochTimeLimit, [&] { return finished == ThreadCount; })) {
                std::fprintf(stderr, "epoch %u did not end: deadlock\n", epoch);
                std::fflush(stderr);
                std::abort();  // the threads cannot be ended otherwise
            }
            lock.unlock();
            EndEpoch(shared, run);
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        return run;
    }

    // The same calls one at a time: each epoch thread by thread, then its end.
    Run RunOneAtATime(std::uint32_t epochs) {
        Run run;
        run.results.resize(ThreadCount);
        const auto begin = std::chrono::steady_clock::now();
        for (std::uint32_t epoch = 0; epoch < epochs; ++epoch) {
            const std::uint32_t shared = StartShared();
            for (std::uint32_t t = 0; t < ThreadCount; ++t) {
                RunEpoch(t, epoch, shared, run.results[t]);
            }
            EndEpoch(shared, run);
        }
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        return run;
    }

    // What the controllers hold: own controllers exactly, the shared one's forced variables by
    // name (the order of the shared transaction's changes is the threads' order).
    std::vector<std::string> Controllers() const {
        std::vector<std::string> out;
        for (std::uint32_t t = 0; t < ThreadCount; ++t) {
            const Utf16 own = OwnTarget(t);
            SimControllerState state{};
            EXPECT_EQ(sim.GetControllerState(W(own), &state), 0);
            // Revision stamps and lock identifiers are new in every run.
            std::fill(std::begin(state.deployedText), std::end(state.deployedText), 0);
            std::fill(std::begin(state.lockHolder), std::end(state.lockHolder), 0);
            out.emplace_back(reinterpret_cast<const char*>(&state), sizeof state);
            std::string text(sim.GetConfiguration(W(own), nullptr, 0), '\0');
            sim.GetConfiguration(W(own), &text[0], static_cast<std::uint32_t>(text.size()));
            out.push_back(text);
        }
        SimControllerState state{};
        EXPECT_EQ(sim.GetControllerState(W(SharedForcing), &state), 0);
        std::vector<std::string> names;
        for (std::uint32_t k = 0; k < state.forcedCount; ++k) {
            SimForcedVariable variable{};
            EXPECT_EQ(sim.ForcedVariableAt(W(SharedForcing), k, &variable), 0);
            const Utf16 name = reinterpret_cast<const char16_t*>(variable.name);
            names.emplace_back(name.begin(), name.end());
        }
        std::sort(names.begin(), names.end());
        out.insert(out.end(), names.begin(), names.end());
        std::uint32_t faults = 0;
        EXPECT_EQ(faultCount(0, SharedForcing.c_str(), &faults), 0);
        out.push_back("faults " + std::to_string(faults));
        return out;
    }
};

TEST_F(ConcurrencyTest, MixedCallsAtOnceMatchTheSameCallsOneAtATime) {
    const std::uint32_t iterations = (CallsPerThread() + CallsPerIteration - 1) / CallsPerIteration;
    const std::uint32_t epochs = (iterations + IterationsPerEpoch - 1) / IterationsPerEpoch;
    const std::uint32_t total = epochs * IterationsPerEpoch;  // iterations per thread
    const std::int32_t objects = sim.LiveObjectCount();
    const std::int32_t references = sim.ReferenceCount();

    const Run concurrent = RunConcurrently(epochs);
    EXPECT_EQ(sim.LiveObjectCount(), objects);
    EXPECT_EQ(sim.ReferenceCount(), references);
    const std::vector<std::string> concurrentControllers = Controllers();
    sim.Reset();
    const Run serial = RunOneAtATime(epochs);
    EXPECT_EQ(sim.LiveObjectCount(), objects);
    EXPECT_EQ(sim.ReferenceCount(), references);
    std::printf("%u threads x %u calls: %.1f s at once, %.1f s one at a time\n", ThreadCount, total * CallsPerIteration,
                concurrent.seconds, serial.seconds);

    for (std::uint32_t t = 0; t < ThreadCount; ++t) {
        ASSERT_EQ(concurrent.results[t].size(), std::size_t{total} * (CallsPerIteration + 2)) << t;
        EXPECT_EQ(concurrent.results[t], serial.results[t]) << "thread " << t;
    }
    EXPECT_EQ(concurrent.sharedApplies, serial.sharedApplies);
    EXPECT_EQ(concurrent.sharedApplies, std::vector<std::int64_t>(epochs, 0));
    EXPECT_EQ(concurrent.journal, serial.journal);
    EXPECT_EQ(concurrentControllers, Controllers());

    // Every delivered change is in its controller's journal exactly once.
    const auto sends = [&](const Utf16& target, std::int32_t command) {
        const auto found = concurrent.journal.find({target, "AssemblyPackageSender.Send", command});
        return found != concurrent.journal.end() ? found->second : 0u;
    };
    for (std::uint32_t t = 0; t < ThreadCount; ++t) {
        EXPECT_EQ(sends(OwnTarget(t), 7), total) << t;            // UpdateAutoPublishedVariables
        EXPECT_EQ(sends(OwnTarget(t), 8), total) << t;            // SetIOScanMode
        EXPECT_EQ(sends(OwnTarget(t), 9), (total + 1) / 2) << t;  // the applied transactions' forcing
        SimControllerState state{};
        ASSERT_EQ(sim.GetControllerState(W(OwnTarget(t)), &state), 0);
        EXPECT_EQ(state.publishedUpdates, total) << t;
    }
    EXPECT_EQ(sends(SharedClearing, 12), ThreadCount * total);
    EXPECT_EQ(sends(SharedForcing, 9), epochs);  // one forcing assembly per shared transaction
    const auto deploys = concurrent.journal.find({SharedForcing, "AssemblyHostEndPoint.Deploy", -1});
    ASSERT_NE(deploys, concurrent.journal.end());
    EXPECT_EQ(deploys->second, epochs);  // one configuration assembly per shared transaction
    EXPECT_EQ(concurrentControllers.back(), "faults " + std::to_string(ThreadCount * IterationsPerEpoch));
}

// The same mix with the trace on (a short run): the same statuses, outputs and journal as the
// calls one at a time without it, every line whole and every export's entry paired with its exit.
TEST_F(ConcurrencyTest, TracedCallsAtOnceMatchUntracedCallsOneAtATime) {
    constexpr std::uint32_t epochs = 2;
    const std::int32_t objects = sim.LiveObjectCount();
    const std::int32_t references = sim.ReferenceCount();
    TempDirectory folder;
    const std::string path = folder.File("trace.log");
    Run concurrent;
    {
        const ScopedVariable destination(L"QUORVEL_TRACE", std::wstring(path.begin(), path.end()).c_str());
        ReloadLibrary();
        concurrent = RunConcurrently(epochs);
        library.reset();  // the trace file closes with the library
    }
    EXPECT_EQ(sim.LiveObjectCount(), objects);
    EXPECT_EQ(sim.ReferenceCount(), references);
    sim.Reset();
    Load();
    const Run serial = RunOneAtATime(epochs);

    for (std::uint32_t t = 0; t < ThreadCount; ++t) {
        EXPECT_EQ(concurrent.results[t], serial.results[t]) << "thread " << t;
    }
    EXPECT_EQ(concurrent.sharedApplies, serial.sharedApplies);
    EXPECT_EQ(concurrent.journal, serial.journal);

    const Trace trace = ReadTrace(path);
    EXPECT_TRUE(trace.malformed.empty()) << trace.malformed.size() << " torn lines";
    const std::vector<std::string> unpaired = UnpairedCalls(trace);
    EXPECT_TRUE(unpaired.empty()) << unpaired.size() << " problems, the first: " << unpaired.front();
    std::uint32_t entries = 0;
    for (const TraceLine& line : trace.lines) entries += line.text.compare(0, 2, "> ") == 0;
    // The threads' calls, and per epoch the shared transaction's start and apply.
    EXPECT_EQ(entries, ThreadCount * epochs * IterationsPerEpoch * CallsPerIteration + 2 * epochs);
}

}  // namespace
}  // namespace qv::test
