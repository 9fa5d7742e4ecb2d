// Helpers of the stand-in's tests: assemblies, end points, senders and documents made through
// the module's own exports, and a fixture that checks that every object was released.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SimClient.h"
#include "foundation/ComPtr.h"

namespace simtest {

using tq::pql::ComPtr;
using Bytes = std::vector<std::uint8_t>;

// The GUIDs and names here are namespace-scope constants, so each source file that includes this
// header gets its own copy and no duplicate definition arises at link time.
const GUID PassthroughType = {0xD644A961, 0x3259, 0x4257, {0xA6, 0x43, 0xC3, 0x89, 0x91, 0x32, 0x15, 0x6F}};
const GUID UtilityType = {0x2C03DE99, 0x3D36, 0x4ECC, {0xB1, 0xDB, 0xB8, 0xA9, 0x49, 0xD3, 0xCD, 0x28}};
const char16_t* const ConfigName = u"{D532FE0C-786E-4EFA-BE34-0CC1692B653A}";
const char16_t* const PassthroughName = u"{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_Passthrough";

// U only reinterprets the pointer: nothing is copied, so the result lives no longer than the text
// passed in. Text copies up to the terminating zero, so its argument must not be null.
inline const std::uint16_t* U(const char16_t* text) { return reinterpret_cast<const std::uint16_t*>(text); }
inline std::u16string Text(const std::uint16_t* text) { return reinterpret_cast<const char16_t*>(text); }

// The document checksum, computed bit by bit: reflected CRC-32, register from 0, no inversion.
inline std::uint32_t Checksum(const std::string& text) {
    // Starting from 0 with no final inversion makes the empty text give 0, and leading zero bytes
    // leave the register at 0. The single byte 0x01 gives 0x77073096.
    std::uint32_t r = 0;
    // The loop variable is unsigned so that a byte above 0x7F changes only the low eight bits of
    // the register. A signed char would be sign-extended and flip the upper bits too.
    for (unsigned char byte : text) {
        r ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            r = (r >> 1) ^ ((r & 1u) ? 0xEDB88320u : 0u);
        }
    }
    return r;
}

inline std::u16string Decimal(std::uint32_t value) {
    // The digits are plain ASCII, so widening them one by one gives valid UTF-16 text.
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// A CEConfig document around `body` (lines of elements).
inline std::string Document(const std::string& body) {
    // The closing tag follows `body` directly, so `body` must bring its own indentation and end
    // with a line break.
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<CEConfig>\n" + body + "</CEConfig>\n";
}

inline std::string PeriodDocument(std::uint32_t period) {
    return Document("\t<Property Name=\"CPUBasePeriod\">" + std::to_string(period) + "</Property>\n");
}

inline std::string FaultsDocument(std::int32_t code) {
    // Only the code varies. Two documents made with different codes therefore differ in that one
    // property.
    return Document("\t<FaultConfigurations>\n\t\t<Fault>\n\t\t\t<Property Name=\"Code\">" + std::to_string(code) +
                    "</Property>\n\t\t\t<Property Name=\"Level\">2</Property>\n"
                    "\t\t\t<Property Name=\"FailureThreshold\">3</Property>\n"
                    "\t\t\t<Property Name=\"SampleTime\">1000</Property>\n"
                    "\t\t\t<Property Name=\"AfterLevel\">-1</Property>\n\t\t</Fault>\n\t</FaultConfigurations>\n");
}

// The fixture takes both counts before the test body and compares them after it. Objects that a
// test holds in local ComPtr variables are released before TearDown runs; one kept in a member of
// a derived fixture would still be alive there and fail the comparison. The helpers mostly report
// through EXPECT, so a failed call is recorded and the helper carries on.
class SimTest : public ::testing::Test {
protected:
    const SimClient& sim = SimClient::Main();

    void SetUp() override {
        // A fatal check, so that neither the calls below nor the test body run without the module.
        ASSERT_NE(sim.Module(), nullptr);
        // The reset comes before the counts, so that the baseline is taken in the same state that
        // TearDown restores.
        sim.Reset();
        objects_ = sim.LiveObjectCount();
        references_ = sim.ReferenceCount();
    }
    void TearDown() override {
        sim.Reset();
        EXPECT_EQ(sim.LiveObjectCount(), objects_) << "objects of the stand-in left alive";
        EXPECT_EQ(sim.ReferenceCount(), references_) << "references of the stand-in left held";
    }

    // An assembly with name, type and data; the checksum text is the document's unless given.
    ComPtr<IylAssembly> MakeAssembly(const char16_t* name, const GUID& type, const std::string& data,
                                     const std::u16string* checksum = nullptr) const {
        // Passing `checksum` lets a test store a text that doesn't match the data. Without it the
        // text is the decimal form of Checksum(data).
        ComPtr<IylAssembly> a;
        EXPECT_EQ(sim.CreateAssemblyPackage(a.Put()), 0);
        EXPECT_EQ(a->SetName(U(name)), S_OK);
        EXPECT_EQ(a->SetTypeId(type), S_OK);
        // The size is passed explicitly, so zero bytes inside `data` don't cut it short.
        EXPECT_EQ(a->SetData(data.data(), static_cast<std::uint32_t>(data.size())), S_OK);
        const std::u16string sum = checksum != nullptr ? *checksum : Decimal(Checksum(data));
        EXPECT_EQ(a->SetChecksumText(U(sum.c_str())), S_OK);
        return a;
    }
    ComPtr<IylAssembly> MakeLockAssembly(const Bytes& identifier) const {
        // Building the string from a range keeps zero bytes of the identifier, which a
        // construction from a C string would lose.
        return MakeAssembly(u"Utility Assembly", UtilityType, std::string(identifier.begin(), identifier.end()));
    }

    // When creation fails, the failure is recorded and the returned pointer may be empty; Open is
    // called only on an existing object.
    ComPtr<AssemblyHostEndPoint> OpenEndPoint(const char16_t* target) const {
        ComPtr<AssemblyHostEndPoint> e;
        EXPECT_EQ(sim.CreateAssemblyHostEndPoint(U(u"Industrial"), U(target), e.Put()), 0);
        if (e.Get() != nullptr) {
            EXPECT_EQ(e->Open(), S_OK);
        }
        return e;
    }
    ComPtr<AssemblyPackageSender> OpenSender(const char16_t* target) const {
        ComPtr<AssemblyPackageSender> s;
        EXPECT_EQ(sim.CreateAssemblyPackageSender2(U(target), s.Put()), 0);
        if (s.Get() != nullptr) {
            EXPECT_EQ(s->Open(GUID()), S_OK);
        }
        return s;
    }

    // Deploys with `mode` and reads the results the way the library combines them.
    std::int32_t Deploy(AssemblyHostEndPoint* e, IylAssembly* a, std::int32_t mode = 2) const {
        // The mode defaults to 2 when a test doesn't pick one.
        EXPECT_EQ(e->Deploy(a, mode), S_OK);
        std::uint32_t count = 0;
        std::int32_t result = 0;
        if (e->BeginResults(&count, &result) == S_OK) {
            // Every step writes into the same `result`, so the last one read wins: results 0 and
            // then 5 give 5. The loop ends after `count` results or at the first answer other than
            // S_OK.
            for (std::uint32_t i = 0; i < count && e->NextResult(nullptr, nullptr, &result) == S_OK; ++i) {}
        }
        std::int32_t final = 0;
        // The final status counts only when the results gave 0. With result 0 and a final status
        // of 7 the deployment returns 7; with result 5 it stays 5.
        if (e->FinalStatus(&final) != 0 && result == 0) {
            result = final;
        }
        return result;
    }
    // Deploys the configuration document through a new end point, carrying the deployed text
    // over as the library does.
    std::int32_t DeployConfiguration(const char16_t* target, const std::string& document) const {
        // The first deployment finds nothing deployed and skips the carrying over. The two BSTRs
        // are owned here: `name` is freed on both paths, `text` once it has been handed to the new
        // assembly.
        ComPtr<AssemblyHostEndPoint> e = OpenEndPoint(target);
        ComPtr<IylAssembly> a = MakeAssembly(ConfigName, PassthroughType, document);
        ComPtr<IylAssembly> deployed;
        BSTR name = SysAllocString(reinterpret_cast<const OLECHAR*>(ConfigName));
        if (e->FindDeployed(name, deployed.Put()) == S_OK) {
            BSTR text = nullptr;
            EXPECT_EQ(deployed->GetDeployedText(&text), S_OK);
            EXPECT_EQ(a->SetDeployedText(text), S_OK);
            SysFreeString(text);
        }
        SysFreeString(name);
        return Deploy(e.Get(), a.Get());
    }

    // Fetch of `name`: the status, and the fetched data in `data`.
    std::int32_t Fetch(const char16_t* target, const char16_t* name, std::string* data = nullptr) const {
        ComPtr<AssemblyHostEndPoint> e = OpenEndPoint(target);
        ComPtr<IylAssembly> a;
        EXPECT_EQ(sim.CreateAssemblyPackage(a.Put()), 0);
        // Fetch takes the address of a pointer, but `a` keeps the ownership. The data is read back
        // through `a`, so the call is expected to fill the object passed in and not to put another
        // one into `raw`.
        IylAssembly* raw = a.Get();
        std::int32_t status = 0;
        EXPECT_EQ(e->Fetch(U(name), &raw, &status), S_OK);
        if (data != nullptr) {
            void* bytes = nullptr;
            std::uint32_t size = 0;
            EXPECT_EQ(a->GetData(&bytes, &size), S_OK);
            data->assign(static_cast<const char*>(bytes), size);
            // The block from GetData belongs to the caller, so it is freed once its bytes are
            // copied.
            CoTaskMemFree(bytes);
        }
        return status;
    }

    // Sends `command`; the reply (if asked for) in `reply`.
    std::int32_t Send(AssemblyPackageSender* s, IylAssembly* a, std::int32_t command, const GUID& conversation,
                      Bytes* reply = nullptr) const {
        // Without `reply` both output pointers are null, which exercises the call of a sender that
        // wants no answer. With it the block is copied and then freed here; a null block of size 0
        // gives an empty reply.
        void* block = nullptr;
        std::uint32_t size = 0;
        std::int32_t status = 0;
        EXPECT_EQ(s->Send(a, command, conversation, reply != nullptr ? &block : nullptr,
                          reply != nullptr ? &size : nullptr, &status),
                  S_OK);
        if (reply != nullptr) {
            const auto* p = static_cast<const std::uint8_t*>(block);
            reply->assign(p, p + size);
            CoTaskMemFree(block);
        }
        return status;
    }

    SimControllerState State(const char16_t* target) const {
        // Zeroed first, so a failed call returns a state of zeros and not stray memory.
        SimControllerState state{};
        EXPECT_EQ(sim.GetControllerState(U(target), &state), 0);
        return state;
    }

    // The journal entries of `call`, in order.
    std::vector<SimJournalEntry> Journal(const char* call) const {
        std::vector<SimJournalEntry> entries;
        for (std::int32_t i = 0; i < sim.JournalCount(); ++i) {
            SimJournalEntry e{};
            EXPECT_EQ(sim.JournalEntryAt(i, &e), 0);
            // The comparison goes through std::string to compare the characters; comparing
            // `e.call` with `call` directly would compare addresses.
            if (std::string(e.call) == call) {
                entries.push_back(e);
            }
        }
        return entries;
    }

private:
    std::int32_t objects_ = 0;
    std::int32_t references_ = 0;
};

// A lock identifier in network byte order and the conversation GUID it stands for.
inline Bytes NetworkBytes(const GUID& g) {
    // The first three GUID fields are stored little-endian, so their bytes are reversed:
    // 0x01020304 lies in memory as 04 03 02 01 and becomes 01 02 03 04. The last eight bytes are a
    // plain array and stay as they are.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&g);
    Bytes b(p, p + 16);
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
    std::swap(b[4], b[5]);
    std::swap(b[6], b[7]);
    return b;
}

// The network bytes of this GUID run from 01 up to 10 (hex), so a byte out of order shows at once.
const GUID Conversation = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
const GUID OtherConversation = {0xA1A2A3A4, 0xB1B2, 0xC1C2, {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8}};

}  // namespace simtest
