// The host binding's search, slot cache and fatal paths, on fake host modules: blocks laid out
// as image headers (the binding reads a module's version from its header), whose exports and
// "still loaded" answers come from a replaced module-loading table.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/HostBinding.h"
#include "foundation/HostFunctions.h"
#include "foundation/ModuleCalls.h"
#include "ThunkCaller.h"

namespace {

using tq::pql::ModuleCalls;
using tq::pql::ScopedModuleCalls;
using namespace tq::pql::host;

// A host module as the binding sees it: an image header with a version, the addresses of its
// exports, whether it is still loaded and how often a name was looked up in it.
class FakeImage {
public:
    explicit FakeImage(std::uint32_t version) {
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(bytes_);
        dos->e_magic = IMAGE_DOS_SIGNATURE;
        dos->e_lfanew = 0x40;
        Headers().Signature = IMAGE_NT_SIGNATURE;
        Headers().OptionalHeader.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
        SetVersion(version);
    }
    FakeImage(const FakeImage&) = delete;
    FakeImage& operator=(const FakeImage&) = delete;

    HMODULE Handle() { return reinterpret_cast<HMODULE>(bytes_); }
    std::uint32_t Version() {
        return Headers().OptionalHeader.MajorImageVersion | Headers().OptionalHeader.MinorImageVersion << 16;
    }
    // The same module address with another image in it.
    void SetVersion(std::uint32_t version) {
        Headers().OptionalHeader.MajorImageVersion = static_cast<WORD>(version & 0xFFFF);
        Headers().OptionalHeader.MinorImageVersion = static_cast<WORD>(version >> 16);
    }
    // A distinct address per export name.
    FARPROC Address(const char* name) {
        return reinterpret_cast<FARPROC>(bytes_ + 0x200 + (std::strcmp(name, "DSDisposePtr") == 0 ? 0x10 : 0));
    }

    bool loaded = true;
    bool exportsNames = true;
    int lookups = 0;

private:
    IMAGE_NT_HEADERS32& Headers() { return *reinterpret_cast<IMAGE_NT_HEADERS32*>(bytes_ + 0x40); }
    alignas(8) unsigned char bytes_[0x400]{};
};

// What the fake module-loading functions consult.
std::vector<FakeImage*> gImages;
std::set<std::string> gExecutableExports;

FakeImage* Find(HMODULE module) {
    for (FakeImage* image : gImages) {
        if (image->Handle() == module) return image;
    }
    return nullptr;
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, const char* name) {
    if (FakeImage* image = Find(module)) {
        ++image->lookups;
        return image->exportsNames ? image->Address(name) : nullptr;
    }
    if (module == GetModuleHandleA(nullptr)) {
        // The test program exports nothing; the fake executable exports what the test says.
        static char marker;
        return gExecutableExports.count(name) != 0 ? reinterpret_cast<FARPROC>(&marker) : nullptr;
    }
    return GetProcAddress(module, name);
}

DWORD WINAPI FakeGetModuleFileNameA(HMODULE module, char* path, DWORD size) {
    if (FakeImage* image = Find(module)) {
        if (!image->loaded) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        std::snprintf(path, size, "fake.dll");
        return 8;
    }
    return GetModuleFileNameA(module, path, size);
}

ModuleCalls FakeCalls() {
    ModuleCalls calls;
    calls.getProcAddress = &FakeGetProcAddress;
    calls.getModuleFileNameA = &FakeGetModuleFileNameA;
    return calls;
}

// The fatal message box's stand-in: writes what it was given to stderr, where the parent of a
// death test reads it.
int WINAPI RecordingMessageBox(HWND owner, const char* text, const char* caption, UINT flags) {
    std::fprintf(stderr, "[owner %p][caption %s][flags 0x%X][text %s]\n", static_cast<void*>(owner), caption, flags,
                 text);
    std::fflush(stderr);
    return IDOK;
}

// The stand-in's line for a message, as a death-test pattern (every punctuation escaped).
std::string MessagePattern(const std::string& text) {
    char flags[16];
    std::snprintf(flags, sizeof(flags), "0x%X", FatalFlags);
    // No owner: a null pointer as the stand-in prints it (8 or 16 zeros, by the pointer's size).
    const std::string owner(2 * sizeof(void*), '0');
    const std::string line =
        "[owner " + owner + "][caption " + FatalCaption + "][flags " + flags + "][text " + text + "]";
    std::string pattern;
    for (char c : line) {
        if (std::ispunct(static_cast<unsigned char>(c))) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

class HostBindingTest : public testing::Test {
protected:
    static constexpr int ImageCount = 10;

    HostBindingTest() : fake_(FakeCalls()) {
        for (int i = 0; i < ImageCount; ++i) {
            images_.push_back(std::make_unique<FakeImage>(0x00010000u * (i + 1) + 7));
            gImages.push_back(images_.back().get());
        }
        gExecutableExports.clear();
        SetHostModule(nullptr);
        SetHostTlsIndex(NoTlsIndex);
        GetHostFatalCalls().messageBox = &RecordingMessageBox;
    }
    ~HostBindingTest() override {
        GetHostFatalCalls() = HostFatalCalls();
        SetHostModule(nullptr);
        SetHostTlsIndex(NoTlsIndex);
        gImages.clear();
        gExecutableExports.clear();
    }

    FakeImage& Image(int i) { return *images_[i]; }

    // Resolves the descriptor with `image` as the process-wide host.
    FARPROC Resolve(FakeImage& image) {
        SetHostModule(image.Handle());
        return ResolveHostFunction(&descriptor_);
    }

    void ExpectSlot(int slot, FakeImage& image) {
        EXPECT_EQ(descriptor_.slots[slot].module.load(), image.Handle()) << "slot " << slot;
        EXPECT_EQ(descriptor_.slots[slot].version.load(), image.Version()) << "slot " << slot;
        EXPECT_EQ(descriptor_.slots[slot].address.load(), image.Address(descriptor_.name)) << "slot " << slot;
    }
    void ExpectFree(int slot) {
        EXPECT_EQ(descriptor_.slots[slot].version.load(), 0u) << "slot " << slot;
        EXPECT_EQ(descriptor_.slots[slot].module.load(), nullptr) << "slot " << slot;
    }

    HostFunctionDescriptor descriptor_{{}, "YlVarToPQLFlex"};

private:
    ScopedModuleCalls fake_;
    std::vector<std::unique_ptr<FakeImage>> images_;
};

TEST_F(HostBindingTest, ImageVersionIsTheWordAtOffset2COfTheOptionalHeader) {
    FakeImage image(0x00070003);  // version 3.7
    EXPECT_EQ(HostImageVersion(image.Handle()), 0x00070003u);
}

TEST_F(HostBindingTest, FirstCallLooksTheNameUpOnceAndLaterCallsReuseTheSlot) {
    EXPECT_EQ(Resolve(Image(0)), Image(0).Address("YlVarToPQLFlex"));
    EXPECT_EQ(Image(0).lookups, 1);
    ExpectSlot(0, Image(0));
    EXPECT_EQ(Resolve(Image(0)), Image(0).Address("YlVarToPQLFlex"));
    EXPECT_EQ(Image(0).lookups, 1);
    ExpectFree(1);
}

TEST_F(HostBindingTest, NewHostsTakeTheFirstFreeSlot) {
    for (int i = 0; i < 3; ++i) Resolve(Image(i));
    for (int i = 0; i < 3; ++i) ExpectSlot(i, Image(i));
    ExpectFree(3);
    // Each host stays in its own slot.
    EXPECT_EQ(Resolve(Image(1)), Image(1).Address("YlVarToPQLFlex"));
    EXPECT_EQ(Image(1).lookups, 1);
}

TEST_F(HostBindingTest, SameModuleWithAnotherVersionTakesOverItsSlot) {
    Resolve(Image(0));
    Resolve(Image(1));
    Image(0).SetVersion(0x00050009);
    EXPECT_EQ(Resolve(Image(0)), Image(0).Address("YlVarToPQLFlex"));
    EXPECT_EQ(Image(0).lookups, 2);
    ExpectSlot(0, Image(0));
    ExpectSlot(1, Image(1));
    ExpectFree(2);
}

TEST_F(HostBindingTest, SameVersionAtAnotherModuleTakesOverItsSlot) {
    Image(1).SetVersion(Image(0).Version());
    Resolve(Image(0));
    EXPECT_EQ(Resolve(Image(1)), Image(1).Address("YlVarToPQLFlex"));
    ExpectSlot(0, Image(1));
    ExpectFree(1);
}

TEST_F(HostBindingTest, ReaderWaitsForAWriterInTheMiddleOfASlot) {
    // Image 1 takes over image 0's slot (same version, another module) and has stored its
    // module but not yet its address: the slot pairs image 1 with image 0's function.
    Image(1).SetVersion(Image(0).Version());
    Resolve(Image(0));
    HostSlot& slot = descriptor_.slots[0];
    const std::uint32_t sequence = slot.sequence.load();
    slot.sequence.store(sequence + 1);
    slot.module.store(Image(1).Handle());
    FARPROC answer = nullptr;
    std::thread reader([&] { answer = LookUpHostSlot(descriptor_, Image(1).Handle(), Image(1).Version()); });
    Sleep(50);
    slot.address.store(Image(1).Address(descriptor_.name));
    slot.sequence.store(sequence + 2);
    reader.join();
    EXPECT_EQ(answer, Image(1).Address(descriptor_.name));
    EXPECT_EQ(Image(1).lookups, 0);
    ExpectSlot(0, Image(1));
}

TEST_F(HostBindingTest, NinthHostTakesTheSlotOfAnUnloadedModule) {
    for (int i = 0; i < 8; ++i) Resolve(Image(i));
    Image(5).loaded = false;
    EXPECT_EQ(Resolve(Image(8)), Image(8).Address("YlVarToPQLFlex"));
    for (int i = 0; i < 8; ++i) ExpectSlot(i, i == 5 ? Image(8) : Image(i));
    // The newcomer is now found by the ordinary lookup.
    EXPECT_EQ(Resolve(Image(8)), Image(8).Address("YlVarToPQLFlex"));
    EXPECT_EQ(Image(8).lookups, 1);
}

TEST_F(HostBindingTest, ReclaimStopsAtTheFirstUnloadedSlot) {
    for (int i = 0; i < 8; ++i) Resolve(Image(i));
    Image(2).loaded = false;
    Image(6).loaded = false;
    EXPECT_EQ(ReclaimStaleSlot(descriptor_, Image(8).Handle(), Image(8).Version()), Image(8).Address("YlVarToPQLFlex"));
    ExpectSlot(2, Image(8));
    ExpectSlot(6, Image(6));
}

TEST_F(HostBindingTest, LookupWithoutAFreeOrMatchingSlotFindsNothing) {
    for (int i = 0; i < 8; ++i) Resolve(Image(i));
    EXPECT_EQ(LookUpHostSlot(descriptor_, Image(8).Handle(), Image(8).Version()), nullptr);
    for (int i = 0; i < 8; ++i) ExpectSlot(i, Image(i));
}

struct SearchCase {
    const char* what;
    int tlsValue;          // image index in the TLS slot; -1: no TLS index set, -2: index set, slot null
    int processModule;     // image index; -1: none
    const char* exported;  // export of the executable, or null
    int expected;          // image index; -1: none; -2: the executable
};

TEST_F(HostBindingTest, SearchOrderOfTheCurrentHost) {
    const SearchCase cases[] = {
        {"TLS slot before the process-wide module", 0, 1, "gRORIVersion", 0},
        {"null TLS slot falls back to the process-wide module", -2, 1, nullptr, 1},
        {"no TLS index: the process-wide module", -1, 1, "gRORIVersion", 1},
        {"executable exporting gRORIVersion", -1, -1, "gRORIVersion", -2},
        {"executable exporting AZNewHandle", -1, -1, "AZNewHandle", -2},
        {"executable exporting neither", -1, -1, "YlVarToPQLFlex", -1},
        {"nothing at all", -2, -1, nullptr, -1},
    };
    const DWORD index = TlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    for (const SearchCase& c : cases) {
        SetHostTlsIndex(c.tlsValue == -1 ? NoTlsIndex : static_cast<std::int32_t>(index));
        TlsSetValue(index, c.tlsValue >= 0 ? Image(c.tlsValue).Handle() : nullptr);
        SetHostModule(c.processModule >= 0 ? Image(c.processModule).Handle() : nullptr);
        gExecutableExports.clear();
        if (c.exported != nullptr) gExecutableExports.insert(c.exported);
        const HMODULE expected = c.expected >= 0    ? Image(c.expected).Handle()
                                 : c.expected == -2 ? GetModuleHandleA(nullptr)
                                                    : nullptr;
        EXPECT_EQ(FindCurrentHostModule(), expected) << c.what;
    }
    TlsFree(index);
}

using HostBindingDeathTest = HostBindingTest;

TEST_F(HostBindingDeathTest, FirstCallWithoutAHostEndsTheProcessWithTheFirstMessage) {
    EXPECT_EXIT(HostDSDisposePtr(nullptr), testing::ExitedWithCode(1), MessagePattern(NoHostText));
}

TEST_F(HostBindingDeathTest, NoSlotEndsTheProcessWithTheSecondMessageNamingTheFunction) {
    const std::string message =
        "velorav.lib was unable to locate a suitable location to resolve \"YlVarToPQLFlex\". This may happen when too "
        "many instances of Velora have been loaded into the same process.";
    for (int i = 0; i < 8; ++i) Resolve(Image(i));
    EXPECT_EXIT(Resolve(Image(8)), testing::ExitedWithCode(1), MessagePattern(message));
}

TEST_F(HostBindingDeathTest, HostWithoutTheExportEndsTheProcessWithTheSecondMessage) {
    HostFunctionDescriptor dispose{{}, "DSDisposePtr"};
    Image(0).exportsNames = false;
    SetHostModule(Image(0).Handle());
    EXPECT_EXIT(ResolveHostFunction(&dispose), testing::ExitedWithCode(1),
                MessagePattern(std::string(NoSlotTextStart) + "\"DSDisposePtr\"" + NoSlotTextEnd));
}

#if defined(__x86_64__)

// While the resolver runs, the thunk's frame is live: a stack walk from there must find the
// thunk's return address into its caller through the thunk's unwind information (without it,
// the walk would read a saved argument as the return address). Walked from the fatal message
// box, whose stand-in writes what it found before the process ends.
int WINAPI WalkingMessageBox(HWND, const char*, const char*, UINT) {
    void* frames[64];
    const USHORT count = RtlCaptureStackBackTrace(0, 64, frames, nullptr);
    const auto* thunk = reinterpret_cast<const char*>(&HostDSDisposePtr);
    bool throughThunk = false;
    for (USHORT i = 1; i < count; ++i) {
        const auto* previous = static_cast<const char*>(frames[i - 1]);
        if (frames[i] == ThunkCallReturnSite && previous > thunk && previous < thunk + 64) throughThunk = true;
    }
    std::fprintf(stderr, "[%s]\n", throughThunk ? "walked through the thunk to its caller" : "lost at the thunk");
    std::fflush(stderr);
    return IDOK;
}

TEST_F(HostBindingDeathTest, StackWalkFromTheResolverPassesThroughTheThunkToItsCaller) {
    GetHostFatalCalls().messageBox = &WalkingMessageBox;
    EXPECT_EXIT(CallThroughThunk(reinterpret_cast<const void*>(&HostDSDisposePtr), 0, nullptr, nullptr),
                testing::ExitedWithCode(1), "\\[walked through the thunk to its caller\\]");
}

#endif

}  // namespace
