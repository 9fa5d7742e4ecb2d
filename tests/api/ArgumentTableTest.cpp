// Every pointer argument of every export null, and malformed arguments: variable references
// without a path, inputs that end exactly where the caller's memory ends (a page the process
// may not touch follows them), and host blocks whose count is near 2^32. Each call gives a
// status, and none reads or writes past what the caller gave.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OperationFixture.h"
#include "api/Status.h"

namespace {

using namespace qv::test;
using namespace tq::quorvel;

const Utf16 Target = u"10.0.0.5";
const ConfFault Seven = {7, 2, 3, 1000, -1};
const ConfFault Nine = {9, 1, 1, 50, 0};

// Two pages: the first readable and writable, the second without access. Whatever is placed
// ends at the end of the first page, so that reading or writing one byte further faults.
class GuardedBuffer {
public:
    GuardedBuffer() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        EXPECT_NE(base_, nullptr);
        EXPECT_TRUE(VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old));
    }
    ~GuardedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    // `size` bytes copied to the end of the first page; their address.
    void* Place(const void* bytes, std::size_t size) {
        unsigned char* at = base_ + page_ - size;
        std::memcpy(at, bytes, size);
        return at;
    }
    // A zero-terminated text whose terminator is the last unit before the guard page.
    const char16_t* Text(const Utf16& text) {
        return static_cast<const char16_t*>(Place(text.c_str(), (text.size() + 1) * sizeof(char16_t)));
    }
    template <class T>
    T* Object(const T& value) {
        return static_cast<T*>(Place(&value, sizeof(T)));
    }

private:
    std::size_t page_ = 0;
    unsigned char* base_ = nullptr;
};

class ArgumentTable : public OperationFixture {
protected:
    void Configure() {
        ASSERT_EQ(addFault(0, Target.c_str(), &Seven), 0);
        ASSERT_EQ(addFault(0, Target.c_str(), &Nine), 0);
    }
};

TEST_F(ArgumentTable, EveryNullPointerOfEveryExportIsAStatus) {
    Configure();
    const std::size_t deploys = CallsOf(sim, "AssemblyHostEndPoint.Deploy").size();
    IylAssembly* own = nullptr;
    ASSERT_EQ(sim.CreateAssemblyPackage(&own), 0);
    const std::uint32_t refnum = Start(Target);
    std::uint32_t out = 0;
    _ConfFaultArray* noBlock = nullptr;
    const char16_t* t = Target.c_str();
    struct Row {
        const char* name;
        std::int32_t result;
        std::int32_t expected;
    };
    // Every row runs at once and inside the transaction where the export takes a refnum.
    std::vector<Row> rows;
    for (std::uint32_t r : {0u, refnum}) {
        const std::vector<Row> some = {
            {"SetIOScanPeriod target", setPeriod(r, nullptr, 10), StatusInvalidArgument},
            {"GetIOScanProperties target", getProperties(r, nullptr, &out, &out, &out, &out), StatusInvalidArgument},
            {"GetIOScanProperties base", getProperties(r, t, nullptr, &out, &out, &out), StatusInvalidArgument},
            {"GetIOScanProperties publishing", getProperties(r, t, &out, nullptr, &out, &out), StatusInvalidArgument},
            {"GetIOScanProperties priority", getProperties(r, t, &out, &out, nullptr, &out), StatusInvalidArgument},
            {"GetIOScanProperties powerup", getProperties(r, t, &out, &out, &out, nullptr), StatusInvalidArgument},
            {"EnableForcing target", enableForcing(r, nullptr, 1), StatusInvalidArgument},
            {"ForceVariable reference", forceVariable(r, nullptr, true, "a", 1), StatusInvalidArgument},
            {"_ForceVariableW reference", forceVariableHost(r, nullptr, 1, nullptr), StatusInvalidArgument},
            {"_ForceVariableW value", forceVariableHost(r, u"\\\\10.0.0.5\\x", 1, nullptr), StatusInvalidArgument},
            {"AddOneConfigurableFault target", addFault(r, nullptr, &Seven), StatusInvalidArgument},
            {"AddOneConfigurableFault record", addFault(r, t, nullptr), StatusInvalidArgument},
            {"ClearOneConfigurableFault target", clearConfigured(r, nullptr, 7), StatusInvalidArgument},
            {"GetConfiguredFaultCount target", faultCount(r, nullptr, &out), StatusInvalidArgument},
            {"GetConfiguredFaultCount count", faultCount(r, t, nullptr), StatusInvalidArgument},
            {"GetAllConfiguredFaults target", allFaults(r, nullptr, &noBlock), StatusInvalidArgument},
            // Faults are configured: a missing handle or block has nowhere to receive them.
            {"GetAllConfiguredFaults handle", allFaults(r, t, nullptr), StatusInvalidArgument},
            {"GetAllConfiguredFaults block", allFaults(r, t, &noBlock), StatusInvalidArgument},
        };
        rows.insert(rows.end(), some.begin(), some.end());
    }
    const std::vector<Row> once = {
        {"StartTransaction refnum", start(t, nullptr), StatusInvalidArgument},
        {"SetIOScanMode target", setMode(nullptr, 2), StatusInvalidArgument},
        {"ClearAllForces target", clearAllForces(nullptr), StatusInvalidArgument},
        {"ClearAllFaults target", clearAllFaults(nullptr), StatusInvalidArgument},
        {"ClearFault target", clearFault(nullptr, 4), StatusInvalidArgument},
        {"UpdateAutoPublishedVariables target", updatePublished(nullptr), StatusInvalidArgument},
        {"SendPassthroughCommand target", send(nullptr, own, 12), StatusInvalidArgument},
        {"SendPassthroughCommand assembly", send(t, nullptr, 12), StatusInvalidArgument},
        {"SendPassthroughCommandWhileLocked target", lockedSend(nullptr, own, 12), StatusInvalidArgument},
        {"SendPassthroughCommandWhileLocked assembly", lockedSend(t, nullptr, 12), StatusInvalidArgument},
    };
    rows.insert(rows.end(), once.begin(), once.end());
    for (const Row& row : rows) EXPECT_EQ(row.result, row.expected) << row.name;
    EXPECT_EQ(out, 0u) << "an output written by a failing call";
    EXPECT_TRUE(CallsOf(sim, "AssemblyPackageSender.Send").empty()) << "a null argument reached the target";
    EXPECT_EQ(CallsOf(sim, "AssemblyHostEndPoint.Deploy").size(), deploys) << "a null argument reached the target";

    // A null target names the empty target: the transaction opens, and a call on it fails at
    // the framework, not in the library.
    std::uint32_t second = 0;
    ASSERT_EQ(start(nullptr, &second), 0);
    EXPECT_NE(second, 0u);
    EXPECT_EQ(cancel(second), 0);
    EXPECT_EQ(cancel(refnum), 0);
    // The host-binding exports take a null module and "no slot" and change nothing else.
    setRoriModule(nullptr);
    setTlsIndex(-1);
    own->Release();
}

TEST_F(ArgumentTable, ReferencesWithoutAPathAreRefusedBeforeAnythingIsSent) {
    struct Row {
        const char16_t* reference;
        std::int32_t expected;
    };
    const Row rows[] = {
        {u"\\\\10.0.0.5", StatusInvalidArgument},  // no backslash after the host
        {u"\\\\", StatusInvalidArgument},
        {u"\\\\\\", StatusUnexpected},          // empty host, empty path
        {u"\\\\10.0.0.5\\", StatusUnexpected},  // empty path
        {u"", StatusUnexpected},                // bare, empty path
    };
    const std::uint32_t refnum = Start(Target);
    for (const Row& row : rows) {
        for (std::uint32_t r : {0u, refnum}) {
            SCOPED_TRACE(std::string(row.reference, row.reference + std::char_traits<char16_t>::length(row.reference)) +
                         (r != 0 ? " in transaction" : ""));
            EXPECT_EQ(forceVariable(r, row.reference, true, "a", 1), row.expected);
            EXPECT_EQ(forceVariable(r, row.reference, false, nullptr, 0), row.expected);
        }
    }
    EXPECT_TRUE(CallsOf(sim, "AssemblyPackageSender.Send").empty());
    // Nothing joined the transaction: applying it sends no command.
    EXPECT_EQ(apply(refnum), 0);
    EXPECT_TRUE(CallsOf(sim, "AssemblyPackageSender.Send").empty());
}

TEST_F(ArgumentTable, InputsEndingAtTheCallersLastByteAreReadNoFurther) {
    GuardedBuffer target, reference, record, outputs;
    const char16_t* t = target.Text(Target);
    const std::uint32_t refnum = Start(Target);
    for (std::uint32_t r : {0u, refnum}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(addFault(r, t, record.Object(Seven)), 0);
        EXPECT_EQ(setPeriod(r, t, 25), 0);
        EXPECT_EQ(forceVariable(r, reference.Text(u"\\\\10.0.0.5\\AI0"), true, record.Place("xyz", 3), 3), 0);
        EXPECT_EQ(forceVariable(r, reference.Text(u"AI1"), true, record.Place("q", 1), 1), 0);
        EXPECT_EQ(enableForcing(r, t, 1), 0);
        EXPECT_EQ(clearConfigured(r, t, 9), 0);
        std::uint32_t* count = outputs.Object(std::uint32_t{0xEEEEEEEEu});
        EXPECT_EQ(faultCount(r, t, count), 0);
        EXPECT_EQ(*count, 1u);
        std::uint32_t* last = outputs.Object(std::uint32_t{0});
        std::uint32_t a = 0, b = 0, c = 0;
        EXPECT_EQ(getProperties(r, t, &a, &b, &c, last), 0);
        EXPECT_EQ(a, 25u);
    }
    EXPECT_EQ(setMode(t, 2), 0);
    EXPECT_EQ(clearAllForces(t), 0);
    EXPECT_EQ(clearAllFaults(t), 0);
    EXPECT_EQ(clearFault(t, 3), 0);
    EXPECT_EQ(updatePublished(t), 0);
    std::uint32_t second = 0;
    EXPECT_EQ(start(t, outputs.Object(std::uint32_t{0})), 0);
    EXPECT_EQ(start(t, &second), 0);
    EXPECT_EQ(cancel(second), 0);
    EXPECT_EQ(cancel(second - 1), 0);
    EXPECT_EQ(apply(refnum), 0);
    EXPECT_NE(ConfigurationOf(sim, Target).find("<Property Name=\"CPUBasePeriod\">25</Property>"), std::string::npos);
}

TEST_F(ArgumentTable, FaultBlocksCountsNearTwoToThe32ReceiveOnlyWhatIsConfigured) {
    Configure();
    const std::uint32_t refnum = Start(Target);
    const std::uint32_t counts[] = {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0x0CCCCCCDu, 2u};
    for (std::uint32_t r : {0u, refnum}) {
        for (std::uint32_t room : counts) {
            SCOPED_TRACE(std::to_string(room) + (r != 0 ? " in transaction" : ""));
            // The block ends after the two records that are configured: the count promises far
            // more room than the caller gave, and only what exists is written.
            GuardedBuffer memory;
            std::uint32_t words[1 + 2 * 5] = {room};
            auto* block = static_cast<_ConfFaultArray*>(memory.Place(words, sizeof(words)));
            _ConfFaultArray* handle = block;
            ASSERT_EQ(allFaults(r, Target.c_str(), &handle), 0);
            EXPECT_EQ(handle, block);
            EXPECT_EQ(block->count, 2u);
            ConfFault listed[2];
            std::memcpy(listed, reinterpret_cast<const unsigned char*>(block) + 4, sizeof(listed));
            EXPECT_EQ(listed[0].Code, 7);
            EXPECT_EQ(listed[1].Code, 9);
        }
        // A block with room for none is four bytes: only its count is touched.
        GuardedBuffer memory;
        const std::uint32_t none = 0;
        auto* empty = static_cast<_ConfFaultArray*>(memory.Place(&none, sizeof(none)));
        _ConfFaultArray* handle = empty;
        EXPECT_EQ(allFaults(r, Target.c_str(), &handle), 0);
        EXPECT_EQ(empty->count, 0u);
    }
    EXPECT_EQ(cancel(refnum), 0);
}

}  // namespace
