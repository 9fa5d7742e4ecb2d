// A transaction's changes are those it made relative to what it read; at apply they go into the
// controller's configuration of that moment, so that a change made on the controller after the
// transaction read it is kept, whatever order the transaction's calls came in. A read with the
// refnum answers what the apply would deploy.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfFaultCompare.h"
#include "OperationFixture.h"

namespace {

using namespace qv::test;

const Utf16 Target = u"10.0.7.1";

ConfFault Fault(std::int32_t code, std::int32_t level = 1) { return ConfFault{code, level, 2, 100, 0}; }

std::string FaultsXml(const std::vector<ConfFault>& faults) {
    std::string text = "\t<FaultConfigurations>\n";
    for (const ConfFault& f : faults) {
        text += "\t\t<Fault>\n";
        for (const auto& [name, value] : {std::pair<const char*, long long>{"Code", f.Code},
                                          {"Level", f.Level},
                                          {"FailureThreshold", f.FailureThreshold},
                                          {"SampleTime", f.SampleTime},
                                          {"AfterLevel", f.AfterLevel}}) {
            text += "\t\t\t<Property Name=\"" + std::string(name) + "\">" + std::to_string(value) + "</Property>\n";
        }
        text += "\t\t</Fault>\n";
    }
    return text + "\t</FaultConfigurations>\n";
}

// What a read answers: the period, the publishing period and the fault configurations.
struct Seen {
    std::uint32_t period = 0;
    std::uint32_t publishing = 0;
    std::vector<ConfFault> faults;
    bool operator==(const Seen& o) const {
        return period == o.period && publishing == o.publishing && faults == o.faults;
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    out << "period " << s.period << ", publishing " << s.publishing << ", faults";
    for (const ConfFault& f : s.faults) out << " " << f;
    return out;
}

class TransactionMerge : public OperationFixture {
protected:
    void Configure(std::uint32_t period, const std::vector<ConfFault>& faults) {
        Preload(
            sim, Target,
            Document(Property("CPUBasePeriod", period) + Property("NetVarPublishingPeriod", 3) + FaultsXml(faults)));
    }
    std::int32_t Add(std::uint32_t refnum, const ConfFault& fault) { return addFault(refnum, Target.c_str(), &fault); }

    // Everything read through the exports with the refnum (0: the controller itself).
    Seen Read(std::uint32_t refnum) {
        Seen seen;
        std::uint32_t priority = 0, powerup = 0;
        EXPECT_EQ(getProperties(refnum, Target.c_str(), &seen.period, &seen.publishing, &priority, &powerup), 0);
        std::uint32_t count = 0;
        EXPECT_EQ(faultCount(refnum, Target.c_str(), &count), 0);
        std::vector<std::uint32_t> storage(2 + (count + 1) * sizeof(ConfFault) / sizeof(std::uint32_t));
        auto* block = reinterpret_cast<_ConfFaultArray*>(storage.data());
        block->count = count + 1;  // room for one more than counted: the list must not be longer
        EXPECT_EQ(allFaults(refnum, Target.c_str(), &block), 0);
        seen.faults.assign(block->faults, block->faults + block->count);
        EXPECT_EQ(seen.faults.size(), count) << "count and list agree";
        return seen;
    }
};

TEST_F(TransactionMerge, AFaultAddedAfterTheTransactionReadIsKept) {
    const std::uint32_t refnum = Start(Target);
    ASSERT_EQ(Add(refnum, Fault(17)), 0);  // reads a controller without configuration
    ASSERT_EQ(Add(0, Fault(21)), 0);       // deployed at once
    ASSERT_EQ(apply(refnum), 0);
    EXPECT_EQ(Read(0).faults, (std::vector<ConfFault>{Fault(21), Fault(17)}));
    // The deploy that went through carried both: nothing that replaced 21 reached the target.
    for (const Call& deploy : CallsOf(sim, "AssemblyHostEndPoint.Deploy")) {
        const std::string text(deploy.data.begin(), deploy.data.end());
        if (deploy.entry.status == 0 && text.find(">17<") != std::string::npos) {
            EXPECT_NE(text.find(">21<"), std::string::npos) << text;
        }
    }

    // A controller that did not change since the transaction read it: the apply deploys what the
    // transaction holds, without reading the controller again.
    const std::uint32_t second = Start(Target);
    ASSERT_EQ(clearConfigured(second, Target.c_str(), 21), 0);
    const std::size_t fetches = CallsOf(sim, "AssemblyHostEndPoint.Fetch").size();
    ASSERT_EQ(apply(second), 0);
    EXPECT_EQ(CallsOf(sim, "AssemblyHostEndPoint.Fetch").size(), fetches);
    EXPECT_EQ(Read(0).faults, std::vector<ConfFault>{Fault(17)});
}

TEST_F(TransactionMerge, APeriodFirstKeepsWhatTheControllerHeldAndRemovesWhatItAsks) {
    Configure(10, {Fault(101), Fault(102)});
    std::uint32_t refnum = Start(Target);
    ASSERT_EQ(setPeriod(refnum, Target.c_str(), 40000), 0);
    ASSERT_EQ(Add(refnum, Fault(103)), 0);
    ASSERT_EQ(apply(refnum), 0);
    Seen seen = Read(0);
    EXPECT_EQ(seen.period, 40000u);
    EXPECT_EQ(seen.faults, (std::vector<ConfFault>{Fault(101), Fault(102), Fault(103)}));

    refnum = Start(Target);
    ASSERT_EQ(setPeriod(refnum, Target.c_str(), 50000), 0);
    ASSERT_EQ(clearConfigured(refnum, Target.c_str(), 101), 0);
    ASSERT_EQ(apply(refnum), 0);
    seen = Read(0);
    EXPECT_EQ(seen.period, 50000u);
    EXPECT_EQ(seen.faults, (std::vector<ConfFault>{Fault(102), Fault(103)})) << "the removal is not dropped";
}

// Each row: calls inside the transaction and at once on the controller, in order; then the read
// with the refnum must be what the controller holds after the apply, and both the expected.
TEST_F(TransactionMerge, EveryReadWithTheRefnumIsWhatTheApplyDeploys) {
    enum class Kind { Period, Add, Clear };
    struct Call_ {
        bool inside;
        Kind kind;
        std::uint32_t value;  // the period, or the code
        std::int32_t level;   // of an added fault
    };
    struct Row {
        const char* name;
        std::vector<Call_> calls;
        std::uint32_t period;
        std::vector<ConfFault> faults;
    };
    const std::vector<ConfFault> held = {Fault(1), Fault(2), Fault(5)};
    const Row rows[] = {
        {"period only", {{true, Kind::Period, 5555, 0}}, 5555, held},
        {"faults only",
         {{true, Kind::Add, 101, 1}, {true, Kind::Add, 102, 1}, {true, Kind::Clear, 5, 0}},
         10,
         {Fault(1), Fault(2), Fault(101), Fault(102)}},
        {"period first, then faults",
         {{true, Kind::Period, 40000, 0}, {true, Kind::Add, 103, 1}, {true, Kind::Add, 2, 9}},
         40000,
         {Fault(1), Fault(2, 9), Fault(5), Fault(103)}},
        {"removals only", {{true, Kind::Clear, 1, 0}, {true, Kind::Clear, 5, 0}}, 10, {Fault(2)}},
        {"period first, then a removal",
         {{true, Kind::Period, 7, 0}, {true, Kind::Clear, 2, 0}},
         7,
         {Fault(1), Fault(5)}},
        {"a change on the controller in between",
         {{true, Kind::Add, 101, 1},
          {false, Kind::Add, 21, 1},
          {false, Kind::Clear, 2, 0},
          {false, Kind::Period, 99, 0},
          {true, Kind::Clear, 1, 0}},
         99,
         {Fault(5), Fault(21), Fault(101)}},
        {"the controller changes what the transaction changed: the transaction wins",
         {{true, Kind::Add, 5, 7},
          {false, Kind::Add, 5, 8},
          {false, Kind::Add, 1, 8},
          {false, Kind::Period, 60, 0},
          {true, Kind::Period, 70, 0}},
         70,
         {Fault(1, 8), Fault(2), Fault(5, 7)}},
        {"period first, the controller's period in between, then faults",
         {{true, Kind::Period, 500, 0},
          {false, Kind::Period, 600, 0},
          {true, Kind::Add, 7, 1},
          {false, Kind::Add, 8, 1}},
         500,
         {Fault(1), Fault(2), Fault(5), Fault(8), Fault(7)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim.Reset();
        Configure(10, held);
        const std::uint32_t refnum = Start(Target);
        for (const Call_& call : row.calls) {
            const std::uint32_t r = call.inside ? refnum : 0;
            const ConfFault fault = Fault(static_cast<std::int32_t>(call.value), call.level);
            const std::int32_t status = call.kind == Kind::Period ? setPeriod(r, Target.c_str(), call.value)
                                        : call.kind == Kind::Add
                                            ? Add(r, fault)
                                            : clearConfigured(r, Target.c_str(), static_cast<std::int32_t>(call.value));
            ASSERT_EQ(status, 0);
        }
        const Seen pending = Read(refnum);
        ASSERT_EQ(apply(refnum), 0);
        const Seen applied = Read(0);
        EXPECT_EQ(pending, applied);
        EXPECT_EQ(applied, (Seen{row.period, 3, row.faults}));
    }
}

}  // namespace
