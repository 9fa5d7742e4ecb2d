// The transport helpers driven directly against the stand-in framework: a loader of their own
// pointed at the build's full stand-in, and a small store of pending lists in place of the
// transaction registry. At the end every reference a helper obtained must have been released.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "RegistrySandbox.h"
#include "SimClient.h"
#include "SimJournal.h"
#include "foundation/Exceptions.h"
#include "transport/Framework.h"
#include "transport/PendingAssembly.h"

namespace qv::test {

// Pending lists by refnum; an unknown refnum throws as the registry does.
class TestStore final : public tq::quorvel::transport::PendingStore {
public:
    tq::quorvel::PendingList& Pending(std::uint32_t refnum, tq::quorvel::transport::PendingKind kind) override {
        if (refnum == 0) {
            TQ_THROW(tq::pql::exception::NullRefnum());
        }
        auto found = lists_.find(refnum);
        if (found == lists_.end()) {
            TQ_THROW(tq::pql::exception::InvalidRefnum());
        }
        return kind == tq::quorvel::transport::PendingKind::Command ? found->second.second : found->second.first;
    }
    void Open(std::uint32_t refnum) { lists_[refnum]; }
    void Clear() { lists_.clear(); }

private:
    std::map<std::uint32_t, std::pair<tq::quorvel::PendingList, tq::quorvel::PendingList>> lists_;
};

class TransportFixture : public ::testing::Test {
protected:
    TransportFixture() : sim(SimClient::Main()) {
        SetSharedDir(registry, SimClient::SharedFolder(L"shared"));
        sim.Reset();
    }
    ~TransportFixture() override {
        store.Clear();
        EXPECT_EQ(sim.ReferenceCount(), 0) << "references left behind";
    }

    // A new assembly of the stand-in, owned by the test.
    tq::pql::ComPtr<IylAssembly> NewAssembly(const Utf16& name, const std::string& data = std::string()) {
        tq::pql::ComPtr<IylAssembly> assembly;
        EXPECT_EQ(sim.CreateAssemblyPackage(assembly.Put()), 0);
        EXPECT_EQ(assembly->SetName(reinterpret_cast<const tq::pql::wchar*>(name.c_str())), 0);
        if (!data.empty()) {
            EXPECT_EQ(assembly->SetData(data.data(), static_cast<std::uint32_t>(data.size())), 0);
        }
        return assembly;
    }

    RegistrySandbox registry;
    const SimClient& sim;
    tq::quorvel::transport::FrameworkLoader framework;
    TestStore store;
};

}  // namespace qv::test
