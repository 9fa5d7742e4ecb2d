// Building and filling assemblies and keeping them pending, against the stand-in framework.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "TaskMemorySpy.h"
#include "TextHelpers.h"
#include "TransportFixture.h"
#include "config/CEConfigData.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"

namespace {

using namespace tq::quorvel;
using namespace tq::quorvel::transport;
using namespace qv::test;
using tq::pql::CEConfigData;
using tq::pql::ComPtr;

const Utf16 Configuration = u"{D532FE0C-786E-4EFA-BE34-0CC1692B653A}";
constexpr std::int32_t Failed = static_cast<std::int32_t>(0x80070005u);

class Assemblies : public TransportFixture {
protected:
    Assemblies() {
        EXPECT_EQ(framework.Load(), 0);
        store.Open(1);
    }
    // Appends the assembly to a list of transaction 1.
    void Pend(PendingKind kind, const ComPtr<IylAssembly>& assembly, std::int32_t command = 2) {
        store.Pending(1, kind).PushBack(PendingAssembly{assembly, command});
    }
};

TEST_F(Assemblies, FindPendingLooksAtTheFirstEntryOnlyAndComparesExactly) {
    const ComPtr<IylAssembly> first = NewAssembly(u"first");
    const ComPtr<IylAssembly> second = NewAssembly(Configuration);
    Pend(PendingKind::Configuration, first);
    Pend(PendingKind::Configuration, second);
    Pend(PendingKind::Command, second, 9);
    struct Row {
        Utf16 name;
        PendingKind kind;
        IylAssembly* expected;
    };
    const Row rows[] = {
        {u"first", PendingKind::Configuration, first.Get()},
        {u"FIRST", PendingKind::Configuration, nullptr},
        {Configuration, PendingKind::Configuration, nullptr},
        {Configuration, PendingKind::Command, second.Get()},
    };
    for (const Row& row : rows) {
        ComPtr<IylAssembly> found = NewAssembly(u"held before");
        const std::int32_t before = sim.ReferenceCount();
        EXPECT_EQ(FindPendingAssembly(store, 1, Wide(row.name.c_str()), row.kind, found), 0);
        EXPECT_EQ(found.Get(), row.expected);
        // The assembly held before is released; one found gains a reference.
        EXPECT_EQ(sim.ReferenceCount(), before - 1 + (row.expected != nullptr ? 1 : 0));
    }
    ComPtr<IylAssembly> none;
    EXPECT_EQ(FindPendingAssembly(store, 2, Wide(u"first"), PendingKind::Configuration, none), StatusInvalidRefnum);
    EXPECT_EQ(FindPendingAssembly(store, 0, Wide(u"first"), PendingKind::Configuration, none), StatusInvalidRefnum);
    sim.InjectResult("IylAssembly.GetName", 1, Failed);
    EXPECT_EQ(FindPendingAssembly(store, 1, Wide(u"first"), PendingKind::Configuration, none), StatusAssemblyFailure);
    EXPECT_FALSE(none);
}

TEST_F(Assemblies, PrepareReadsThePendingDocumentOrMakesANewAssembly) {
    Pend(PendingKind::Configuration, NewAssembly(Configuration, Document(Property("CPUBasePeriod", 7))));
    CEConfigData document;
    ComPtr<IylAssembly> assembly;
    bool found = false;
    const auto name = ConfigurationAssemblyName();
    ASSERT_EQ(PrepareAssembly(framework, store, 1, name, PendingKind::Configuration, document, assembly, found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(assembly.Get(), store.Pending(1, PendingKind::Configuration)[0].assembly.Get());
    std::uint32_t period = 0;
    EXPECT_EQ(document.GetCPUBasePeriod(&period), S_OK);
    EXPECT_EQ(period, 7u);

    // Without a refnum, or with none pending under that name: a new assembly, named and typed.
    sim.Reset();
    for (std::uint32_t refnum : {0u, 1u}) {
        CEConfigData fresh;
        ASSERT_EQ(PrepareAssembly(framework, store, refnum, Wide(u"other"), PendingKind::Configuration, fresh, assembly,
                                  found),
                  0);
        EXPECT_FALSE(found);
        EXPECT_NE(assembly.Get(), store.Pending(1, PendingKind::Configuration)[0].assembly.Get());
    }
    const std::vector<Call> types = CallsOf(sim, "IylAssembly.SetTypeId");
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(std::memcmp(types[1].entry.typeId, &PassthroughTypeId, 16), 0);
    EXPECT_EQ(CallsOf(sim, "IylAssembly.SetName")[1].AssemblyName(), u"other");
}

TEST_F(Assemblies, PrepareOfAnUnreadablePendingDocumentFails) {
    Pend(PendingKind::Configuration, NewAssembly(Configuration, "<CEConfig><Property"));
    CEConfigData document;
    ComPtr<IylAssembly> assembly;
    bool found = true;
    const auto name = ConfigurationAssemblyName();
    EXPECT_EQ(PrepareAssembly(framework, store, 1, name, PendingKind::Configuration, document, assembly, found),
              StatusParseFailure);
    EXPECT_FALSE(found);
    sim.InjectResult("IylAssembly.GetData", 1, Failed);
    EXPECT_EQ(PrepareAssembly(framework, store, 1, name, PendingKind::Configuration, document, assembly, found),
              StatusAssemblyFailure);
    EXPECT_FALSE(assembly);
}

TEST_F(Assemblies, AttachWritesTheTextAndItsDecimalChecksum) {
    CEConfigData document;
    document.SetCPUBasePeriod(123);
    const ComPtr<IylAssembly> assembly = NewAssembly(Configuration);
    ASSERT_EQ(AttachDocument(document, assembly.Get()), 0);
    std::uint32_t checksum = 0;
    ASSERT_EQ(document.GetXmlChecksum(&checksum), S_OK);
    const std::vector<Call> checksums = CallsOf(sim, "IylAssembly.SetChecksumText");
    ASSERT_EQ(checksums.size(), 1u);
    const std::string digits = std::to_string(checksum);
    EXPECT_EQ(checksums[0].ChecksumText(), Utf16(digits.begin(), digits.end()));
    const std::vector<Call> data = CallsOf(sim, "IylAssembly.SetData");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(std::string(data[0].data.begin(), data[0].data.end()), Document(Property("CPUBasePeriod", 123)));
    EXPECT_EQ(AttachDocument(document, nullptr), StatusInvalidArgument);
}

TEST_F(Assemblies, AttachUnderMemoryExhaustionFailsAndLeavesNothingBehind) {
    CEConfigData document;
    document.SetCPUBasePeriod(123);
    const ComPtr<IylAssembly> assembly = NewAssembly(Configuration);
    // Each allocation in turn fails once: the text fails to be written or the checksum to be
    // formatted, and no block stays allocated.
    bool succeeded = false;
    for (std::uint32_t skip = 0; !succeeded && skip < 64; ++skip) {
        const std::uint32_t live = LiveBlocks();
        Status status;
        {
            ScopedAllocationFailure failure(skip, FailOnce);
            status = AttachDocument(document, assembly.Get());
        }
        EXPECT_EQ(LiveBlocks(), live) << skip;
        succeeded = status == StatusOk;
        if (!succeeded) {
            EXPECT_TRUE(status == StatusSerializeFailure || status == StatusAssemblyFailure) << skip << ": " << status;
        }
    }
    EXPECT_TRUE(succeeded);
}

TEST_F(Assemblies, AddAppendsWithAReferenceOfItsOwn) {
    const ComPtr<IylAssembly> assembly = NewAssembly(Configuration);
    const std::int32_t before = sim.ReferenceCount();
    EXPECT_EQ(AddConfigurationAssembly(store, 1, assembly.Get()), 0);
    EXPECT_EQ(AddCommandAssembly(store, 1, assembly.Get(), 9), 0);
    EXPECT_EQ(sim.ReferenceCount(), before + 2);
    EXPECT_EQ(store.Pending(1, PendingKind::Configuration)[0].command, 2);
    EXPECT_EQ(store.Pending(1, PendingKind::Command)[0].command, 9);
    EXPECT_EQ(AddConfigurationAssembly(store, 5, assembly.Get()), StatusInvalidRefnum);
    {
        ScopedAllocationFailure failure(0);
        EXPECT_EQ(AddCommandAssembly(store, 1, assembly.Get(), 10), StatusAssemblyFailure);
    }
    EXPECT_EQ(sim.ReferenceCount(), before + 2);
    EXPECT_EQ(store.Pending(1, PendingKind::Command).Size(), 1u);
}

TEST_F(Assemblies, ReadDocumentParsesTheData) {
    CEConfigData document;
    EXPECT_EQ(ReadAssemblyDocument(nullptr, document), StatusInvalidArgument);
    const ComPtr<IylAssembly> good = NewAssembly(Configuration, Document(Property("NetVarPublishingPeriod", 8)));
    ASSERT_EQ(ReadAssemblyDocument(good.Get(), document), 0);
    std::uint32_t period = 0;
    EXPECT_EQ(document.GetNetVarPublishingPeriod(&period), S_OK);
    EXPECT_EQ(period, 8u);
    const ComPtr<IylAssembly> bad = NewAssembly(Configuration, "not a document");
    EXPECT_EQ(ReadAssemblyDocument(bad.Get(), document), StatusParseFailure);
    sim.InjectResult("IylAssembly.GetData", 1, Failed);
    EXPECT_EQ(ReadAssemblyDocument(good.Get(), document), StatusAssemblyFailure);
}

}  // namespace
