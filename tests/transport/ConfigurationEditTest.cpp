// An edit inside a transaction: committed, it records a new assembly once and keeps its
// document beside it; ended without a commit, it puts the kept document back only when nothing
// changed it, so that the next edit either finds the document or reads the assembly's data.
#include <cstdint>

#include <gtest/gtest.h>

#include "TextHelpers.h"
#include "TransportFixture.h"
#include "transport/AssemblyKinds.h"
#include "transport/ConfigurationEdit.h"

namespace qv::test {
namespace {

using namespace tq::quorvel;
using namespace tq::quorvel::transport;

class ConfigurationEditTest : public TransportFixture {
protected:
    ConfigurationEditTest() {
        EXPECT_EQ(framework.Load(), 0);
        store.Open(1);
    }

    // One committed edit of transaction 1 that sets the period.
    Status SetPeriod(std::uint32_t period) {
        ConfigurationEdit edit(framework, store, 1, nullptr, EditArea::Configuration);
        const Status begun = edit.Begin();
        if (begun != StatusOk) {
            return begun;
        }
        edit.Change().SetCPUBasePeriod(period);
        return edit.Commit([](IylAssembly*) { return StatusTargetFailure; });  // never delivered
    }

    bool Kept() { return static_cast<bool>(store.Pending(1, PendingKind::Configuration)[0].document); }
    std::size_t Reads() const { return CallsOf(sim, "IylAssembly.GetData").size(); }
};

TEST_F(ConfigurationEditTest, EndingWithoutCommitKeepsOnlyAnUnchangedDocument) {
    ASSERT_EQ(SetPeriod(10), 0);
    ASSERT_EQ(SetPeriod(20), 0);
    EXPECT_EQ(store.Pending(1, PendingKind::Configuration).Size(), 1u) << "the assembly is recorded once";
    ASSERT_TRUE(Kept());
    const std::size_t reads = Reads();

    struct Case {
        const char* name;
        void (*end)(ConfigurationEdit&);  // what the edit does before it ends without a commit
        bool kept;
    };
    const Case cases[] = {
        {"nothing asked for", [](ConfigurationEdit&) {}, true},
        {"read only", [](ConfigurationEdit& e) { EXPECT_TRUE(e.Document().TextHoldsEverything()); }, true},
        {"changed", [](ConfigurationEdit& e) { e.Change().SetCPUBasePeriod(30); }, false},
        {"a change of nothing",
         [](ConfigurationEdit& e) {
             EXPECT_EQ(e.Change().RemoveFaultConfiguration(99), S_FALSE);
             e.NothingChanged();
         },
         true},
    };
    for (const Case& c : cases) {
        {
            ConfigurationEdit edit(framework, store, 1, nullptr, EditArea::Configuration);
            ASSERT_EQ(edit.Begin(), 0) << c.name;
            EXPECT_TRUE(edit.Found()) << c.name;
            c.end(edit);
        }
        EXPECT_EQ(Kept(), c.kept) << c.name;
        if (!c.kept) {
            // The next edit reads the data the dropped document never changed.
            ASSERT_EQ(SetPeriod(40), 0);
            EXPECT_EQ(Reads(), reads + 1) << c.name;
            ASSERT_TRUE(Kept());
        }
    }
    EXPECT_EQ(Reads(), reads + 1);
    std::uint32_t period = 0;
    ASSERT_EQ(store.Pending(1, PendingKind::Configuration)[0].document->document.GetCPUBasePeriod(&period), S_OK);
    EXPECT_EQ(period, 40u);
}

TEST_F(ConfigurationEditTest, ForcingEditsGoToTheCommandListWithTheForcingCommand) {
    for (const char16_t* name : {u"a", u"b"}) {
        ConfigurationEdit edit(framework, store, 1, nullptr, EditArea::Forcing);
        ASSERT_EQ(edit.Begin(), 0);
        ASSERT_EQ(edit.Change().SetForcedVariable(Wide(name), true), S_OK);
        ASSERT_EQ(edit.Commit([](IylAssembly*) { return StatusTargetFailure; }), 0);
    }
    PendingList& commands = store.Pending(1, PendingKind::Command);
    ASSERT_EQ(commands.Size(), 1u);
    EXPECT_EQ(commands[0].command, ForceVariablesCommand);
    EXPECT_EQ(commands[0].document->document.ForcedVariableCount(), 2u);
    EXPECT_TRUE(store.Pending(1, PendingKind::Configuration).IsEmpty());
}

}  // namespace
}  // namespace qv::test
