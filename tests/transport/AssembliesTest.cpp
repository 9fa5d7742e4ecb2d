// Building and filling assemblies and keeping them pending, against the stand-in framework.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TaskMemorySpy.h"
#include "TextHelpers.h"
#include "TraceFile.h"
#include "TempDirectory.h"
#include "TransportFixture.h"
#include "config/CEConfigData.h"
#include "foundation/ByteBuffer.h"
#include "foundation/TaskMemory.h"
#include "transport/Assemblies.h"
#include "transport/AssemblyKinds.h"
#include "osdep/Trace.h"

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

    using Edit = void (*)(CEConfigData&);

    // One edit as an operation makes it inside transaction 1: the document found or made by
    // PrepareEdit, the edit, the text attached, the assembly appended when it is new, the
    // document handed back.
    Status EditPending(PendingKind kind, Edit edit, bool& found) {
        EditDocument document;
        ComPtr<IylAssembly> assembly;
        Status status = PrepareEdit(framework, store, 1, ConfigurationAssemblyName(), kind, document, assembly, found);
        if (status != StatusOk) {
            return status;
        }
        edit(document->document);
        status = AttachEdit(*document.Get(), assembly.Get());
        if (status != StatusOk) {
            return status;
        }
        if (!found) {
            status = kind == PendingKind::Command ? AddCommandAssembly(store, 1, assembly.Get(), 9)
                                                  : AddConfigurationAssembly(store, 1, assembly.Get());
        }
        KeepDocument(store, 1, kind, assembly.Get(), std::move(document));
        return status;
    }

    PendingAssembly& First(PendingKind kind) { return store.Pending(1, kind)[0]; }
    std::size_t CallCount(const char* name) const { return CallsOf(sim, name).size(); }
};

std::string DataOf(IylAssembly& assembly) {
    tq::pql::TaskMemoryBlock data;
    std::uint32_t size = 0;
    EXPECT_EQ(assembly.GetData(data.Put(), &size), 0);
    return std::string(static_cast<const char*>(data.Get()), size);
}

// What an edit made of `before` (the pending data, empty for a new assembly) when every edit
// read the data back into a new document: the text, its checksum text and whether the text
// holds all of the document.
struct Written {
    std::string text;
    Utf16 checksum;
    bool holdsEverything;
};
Written RereadAndWrite(const std::string& before, void (*edit)(CEConfigData&)) {
    CEConfigData document;
    if (!before.empty()) {
        EXPECT_EQ(document.ReadXml(before.data(), static_cast<std::uint32_t>(before.size())), S_OK);
    }
    edit(document);
    std::uint8_t* text = nullptr;
    std::uint32_t length = 0;
    std::uint32_t checksum = 0;
    EXPECT_EQ(document.GetXml(&text, &length, &checksum), S_OK);
    tq::pql::TaskMemoryBlock block(text);
    const std::string digits = std::to_string(checksum);
    return {std::string(reinterpret_cast<const char*>(text), length), Utf16(digits.begin(), digits.end()),
            document.TextHoldsEverything()};
}

void Force(CEConfigData& document, const char16_t* name, bool enabled, const char* value = nullptr) {
    const HRESULT set = value == nullptr ? document.SetForcedVariable(Wide(name), enabled)
                                         : document.SetForcedVariable(Wide(name), enabled,
                                                                      tq::pql::ByteBuffer(value, std::strlen(value)));
    EXPECT_EQ(set, S_OK);
}

// Edits that add, merge by name (the collation's equal names included), overwrite settings
// and replace or remove fault configurations.
std::vector<void (*)(CEConfigData&)> Edits() {
    return {
        [](CEConfigData& d) { Force(d, u"Mod1/AI0", true, "\x01\x02"); },
        [](CEConfigData& d) { Force(d, u"Mod1/AI1", false); },
        [](CEConfigData& d) { Force(d, u"MOD1/ai0", false); },  // the first entry, flag only
        [](CEConfigData& d) { Force(d, u"Stra\u00DFe", true, "<&>\""); },
        [](CEConfigData& d) { Force(d, u"STRASSE", true, "x"); },  // equal under the collation
        [](CEConfigData& d) { Force(d, u"mod1/ai0", true); },      // forced again: no value in the text
        [](CEConfigData& d) { d.SetCPUBasePeriod(250); },
        [](CEConfigData& d) {
            d.AddFaultConfiguration(tq::pql::ConfFault{7, 1, 2, 3, 4});
        },
        [](CEConfigData& d) {
            d.AddFaultConfiguration(tq::pql::ConfFault{-2147483647 - 1, 2147483647, 4294967295u, 0, -1});
        },
        [](CEConfigData& d) {
            d.AddFaultConfiguration(tq::pql::ConfFault{7, -1, 0, 0, -2});
        },
        [](CEConfigData& d) { EXPECT_EQ(d.RemoveFaultConfiguration(7), S_OK); },
        [](CEConfigData& d) { d.SetCPUBasePeriod(500); },
        [](CEConfigData& d) { Force(d, u"Mod2/\u00E9", true, ""); },
    };
}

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

TEST_F(Assemblies, KeptDocumentWritesTheDataAndChecksumThatReadingTheDataBackWould) {
    for (const PendingKind kind : {PendingKind::Configuration, PendingKind::Command}) {
        store.Clear();
        store.Open(1);
        std::string before;
        bool first = true;
        bool kept = false;
        for (auto edit : Edits()) {
            const Written expected = RereadAndWrite(before, edit);
            const std::size_t reads = CallCount("IylAssembly.GetData");
            bool found = false;
            ASSERT_EQ(EditPending(kind, edit, found), 0);
            EXPECT_EQ(found, !first);
            // The kept document is edited without reading the data; one that was not kept is
            // read back from the data.
            EXPECT_EQ(CallCount("IylAssembly.GetData"), reads + (first || kept ? 0 : 1));
            ASSERT_EQ(store.Pending(1, kind).Size(), 1u);
            kept = static_cast<bool>(First(kind).document);
            EXPECT_EQ(kept, expected.holdsEverything);
            before = DataOf(*First(kind).assembly.Get());
            EXPECT_EQ(before, expected.text);
            EXPECT_EQ(CallsOf(sim, "IylAssembly.SetChecksumText").back().ChecksumText(), expected.checksum);
            first = false;
        }
    }
}

// A new last variable is written as its own line into the kept text: the data and checksum
// are those of writing the whole document, also with settings before the variables and fault
// configurations after them, and names and values that need escaping.
TEST_F(Assemblies, AppendedVariableLineGivesTheTextOfTheWholeDocument) {
    PendingDocument edit;
    edit.document.SetCPUBasePeriod(5);
    edit.document.SetForcingEnabled(true);
    edit.document.AddFaultConfiguration(tq::pql::ConfFault{3, 1, 2, 3, 4});
    const ComPtr<IylAssembly> assembly = NewAssembly(Configuration);
    const char16_t* const names[] = {u"first", u"x<&\"\t\n\r>y", u"Stra\u00DFe", u"\u4E2D\U0001F600", u"last"};
    int call = 0;
    for (const char16_t* name : names) {
        const std::string value(call % 3 == 0 ? 0 : 40 * call, static_cast<char>(call));
        ASSERT_EQ(value.empty() ? edit.document.SetForcedVariable(Wide(name), true)
                                : edit.document.SetForcedVariable(Wide(name), true,
                                                                  tq::pql::ByteBuffer(value.data(), value.size())),
                  S_OK);
        // The first has no Variable line to follow: the whole document is written.
        ASSERT_EQ(AttachAppendedVariable(edit, assembly.Get()), 0) << call;
        std::uint8_t* text = nullptr;
        std::uint32_t length = 0;
        std::uint32_t checksum = 0;
        ASSERT_EQ(edit.document.GetXml(&text, &length, &checksum), S_OK);
        const tq::pql::TaskMemoryBlock block(text);
        const std::string whole(reinterpret_cast<const char*>(text), length);
        EXPECT_EQ(DataOf(*assembly.Get()), whole) << call;
        EXPECT_EQ(std::string(edit.text.begin(), edit.text.end()), whole) << call;
        const std::string digits = std::to_string(checksum);
        EXPECT_EQ(CallsOf(sim, "IylAssembly.SetChecksumText").back().ChecksumText(),
                  Utf16(digits.begin(), digits.end()));
        ++call;
    }
    // The kept text is extended, not written again: a change made behind its back stays out.
    edit.document.SetCPUBasePeriod(6);
    ASSERT_EQ(edit.document.SetForcedVariable(Wide(u"behind"), true), S_OK);
    ASSERT_EQ(AttachAppendedVariable(edit, assembly.Get()), 0);
    const std::string data = DataOf(*assembly.Get());
    EXPECT_NE(data.find(Property("CPUBasePeriod", 5)), std::string::npos) << data;
    EXPECT_NE(data.find("URL=\"behind\""), std::string::npos) << data;
    EXPECT_EQ(AttachAppendedVariable(edit, nullptr), StatusInvalidArgument);
}

TEST_F(Assemblies, FailedEditLeavesTheDataAndTheNextEditReadsIt) {
    bool found = false;
    const auto edits = Edits();
    ASSERT_EQ(EditPending(PendingKind::Command, edits[0], found), 0);
    const std::string kept = DataOf(*First(PendingKind::Command).assembly.Get());
    // Setting the data fails: the data stays, the document that took the edit is dropped.
    sim.InjectResult("IylAssembly.SetData", 1, Failed);
    EXPECT_EQ(EditPending(PendingKind::Command, edits[1], found), StatusAssemblyFailure);
    EXPECT_FALSE(First(PendingKind::Command).document);
    EXPECT_EQ(DataOf(*First(PendingKind::Command).assembly.Get()), kept);
    // The next edit reads the data back once and keeps the document again; the result is what
    // the failed edits never changed.
    const auto expected = RereadAndWrite(kept, edits[3]);
    const std::size_t reads = CallCount("IylAssembly.GetData");
    ASSERT_EQ(EditPending(PendingKind::Command, edits[3], found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(CallCount("IylAssembly.GetData"), reads + 1);
    EXPECT_TRUE(First(PendingKind::Command).document);
    EXPECT_EQ(DataOf(*First(PendingKind::Command).assembly.Get()), expected.text);

    // Unreadable data once the document is dropped: the failure of today, nothing changes.
    sim.InjectResult("IylAssembly.SetChecksumText", 1, Failed);
    EXPECT_EQ(EditPending(PendingKind::Command, edits[4], found), StatusAssemblyFailure);
    EXPECT_FALSE(First(PendingKind::Command).document);
    const std::string afterPartial = DataOf(*First(PendingKind::Command).assembly.Get());
    sim.InjectResult("IylAssembly.GetData", 1, Failed);
    EXPECT_EQ(EditPending(PendingKind::Command, edits[5], found), StatusAssemblyFailure);
    EXPECT_EQ(DataOf(*First(PendingKind::Command).assembly.Get()), afterPartial);
    EXPECT_EQ(store.Pending(1, PendingKind::Command).Size(), 1u);

    // A document is kept only beside the first entry of its own list.
    const ComPtr<IylAssembly> other = NewAssembly(Configuration);
    KeepDocument(store, 1, PendingKind::Configuration, other.Get(), EditDocument(new PendingDocument));
    KeepDocument(store, 2, PendingKind::Command, other.Get(), EditDocument(new PendingDocument));
    EXPECT_TRUE(store.Pending(1, PendingKind::Configuration).IsEmpty());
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

// A size that the framework answers beyond the block it hands over is not read: the read fails
// with a status of its own and a trace line that names both sizes; the block is still freed
// (the fixture counts the stand-in's references, the allocation spy none left).
TEST_F(Assemblies, DataLargerThanItsBlockIsNotRead) {
    const std::string text = Document(Property("NetVarPublishingPeriod", 8));
    const ComPtr<IylAssembly> good = NewAssembly(Configuration, text);
    qv::test::TempDirectory folder;
    const std::string path = folder.File("trace.txt");
    for (const bool traced : {false, true}) {
        // Traced at level 3, a document read is written out: not this one.
        if (traced) {
            ASSERT_TRUE(tq::pql::osdep::trace::Start(std::wstring(path.begin(), path.end()).c_str(), 3));
        }
        for (const std::uint32_t extra : {1u, 1u << 20}) {
            SCOPED_TRACE(std::to_string(extra) + (traced ? " bytes beyond, traced" : " bytes beyond"));
            CEConfigData document;
            sim.InjectSizeExcess("IylAssembly.GetData", 1, extra);
            EXPECT_EQ(ReadAssemblyDocument(good.Get(), document), StatusAssemblyFailure);
            ASSERT_EQ(ReadAssemblyDocument(good.Get(), document), 0) << "the next read is whole";
        }
    }
    tq::pql::osdep::trace::Stop();
    std::vector<std::string> refused;
    for (const qv::test::TraceLine& line : qv::test::ReadTrace(path).lines) {
        if (line.text.find("answered") != std::string::npos) refused.push_back(line.text);
    }
    const std::string size = std::to_string(text.size());
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], "  ! IylAssembly.GetData answered " + std::to_string(text.size() + 1) +
                              " bytes in a block of " + size + ": not read -> 0x8000000B (-2147483637)");
    EXPECT_EQ(refused[1].rfind("  ! IylAssembly.GetData answered " + std::to_string(text.size() + (1u << 20)), 0), 0u)
        << refused[1];
}

}  // namespace
