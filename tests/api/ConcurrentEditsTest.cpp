// Edits of one controller's fault configurations from several threads at once, without a
// transaction: each reads the configuration, changes it and deploys it, so every edit that
// answers 0 must be in the controller afterwards, whatever the others did meanwhile.
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "OperationFixture.h"

namespace qv::test {
namespace {

using Fields = std::tuple<std::int32_t, std::uint32_t, std::uint32_t, std::int32_t>;  // all but the code
using Faults = std::map<std::int32_t, Fields>;

class ConcurrentEdits : public OperationFixture {
protected:
    // The controller's fault configurations as the library reads them back.
    Faults Listed(const Utf16& target) {
        std::uint32_t count = 0;
        EXPECT_EQ(faultCount(0, target.c_str(), &count), 0);
        std::vector<std::uint32_t> storage(1 + (count + 1) * sizeof(ConfFault) / sizeof(std::uint32_t));
        auto* block = reinterpret_cast<_ConfFaultArray*>(storage.data());
        block->count = count;
        EXPECT_EQ(allFaults(0, target.c_str(), &block), 0);
        Faults faults;
        for (std::uint32_t i = 0; i < block->count; ++i) {
            const ConfFault& f = block->faults[i];
            faults[f.Code] = Fields{f.Level, f.FailureThreshold, f.SampleTime, f.AfterLevel};
        }
        return faults;
    }

    // Runs `work(t)` on `threads` threads at once.
    template <class Work>
    static void RunThreads(std::uint32_t threads, Work work) {
        std::vector<std::thread> running;
        for (std::uint32_t t = 0; t < threads; ++t) running.emplace_back(work, t);
        for (std::thread& thread : running) thread.join();
    }
};

// Each thread spells the controller its own way: the same text, or two spellings that the
// framework keys as one controller (it upper-cases names by the system's table) while the
// collation ignoring case tells them apart (Georgian and Cherokee case pairs).
TEST_F(ConcurrentEdits, TwoThreadsAddingToOneControllerKeepEveryAddition) {
    struct Case {
        Utf16 spellings[2];
    };
    const Case cases[] = {
        {{u"10.91.5.1", u"10.91.5.1"}},
        {{u"\u10D0-plc", u"\u1C90-plc"}},
        {{u"\u13A0-plc", u"\uAB70-plc"}},
    };
    constexpr std::int32_t PerThread = 100;
    for (const Case& c : cases) {
        std::vector<std::int32_t> statuses(2 * PerThread, -1);
        RunThreads(2, [&](std::uint32_t t) {
            for (std::int32_t k = 0; k < PerThread; ++k) {
                const std::int32_t code = static_cast<std::int32_t>(t) * 1000 + k;
                const ConfFault fault{code, k, 2, 3, -1};
                statuses[t * PerThread + static_cast<std::uint32_t>(k)] = addFault(0, c.spellings[t].c_str(), &fault);
            }
        });
        EXPECT_EQ(statuses, std::vector<std::int32_t>(2 * PerThread, 0));
        const Faults listed = Listed(c.spellings[0]);
        std::int32_t lost = 0;
        for (std::int32_t t = 0; t < 2; ++t) {
            for (std::int32_t k = 0; k < PerThread; ++k) {
                const auto found = listed.find(t * 1000 + k);
                if (found == listed.end()) {
                    ++lost;
                    continue;
                }
                EXPECT_EQ(found->second, (Fields{k, 2, 3, -1}));
            }
        }
        EXPECT_EQ(lost, 0) << "codes lost, spelling pair " << &c - cases;
    }
}

// Eight threads, four on each of two controllers, add, change and remove codes of their own in
// a fixed pseudo-random order and keep a model of what they did; the controllers must end
// holding exactly the union of the models of their threads.
TEST_F(ConcurrentEdits, MixedEditsOnTwoControllersEndAsTheModelsSay) {
    const Utf16 targets[] = {u"10.91.6.1", u"10.91.6.2"};
    constexpr std::uint32_t Threads = 8;
    constexpr std::uint32_t Calls = 60;
    constexpr std::uint32_t CodesPerThread = 12;
    std::vector<Faults> models(Threads);
    std::vector<std::uint32_t> failures(Threads, 0);
    RunThreads(Threads, [&](std::uint32_t t) {
        const Utf16& target = targets[t % 2];
        std::uint32_t seed = 2654435761u * (t + 1);
        for (std::uint32_t k = 0; k < Calls; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const std::int32_t code = static_cast<std::int32_t>(t * 100 + (seed >> 8) % CodesPerThread);
            const bool remove = (seed >> 20) % 3 == 0;
            const std::int32_t status = remove ? clearConfigured(0, target.c_str(), code) : [&] {
                const ConfFault fault{code, static_cast<std::int32_t>(k), t, k * 10, -1};
                return addFault(0, target.c_str(), &fault);
            }();
            if (status != 0) {
                ++failures[t];
            } else if (remove) {
                models[t].erase(code);
            } else {
                models[t][code] = Fields{static_cast<std::int32_t>(k), t, k * 10, -1};
            }
        }
    });
    EXPECT_EQ(failures, std::vector<std::uint32_t>(Threads, 0));
    for (std::uint32_t c = 0; c < 2; ++c) {
        Faults expected;
        for (std::uint32_t t = c; t < Threads; t += 2) expected.insert(models[t].begin(), models[t].end());
        EXPECT_EQ(Listed(targets[c]), expected) << "controller " << c;
    }
}

}  // namespace
}  // namespace qv::test
