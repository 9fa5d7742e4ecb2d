#include <cstdint>

#include <gtest/gtest.h>

#include "api/RefnumMap.h"
#include "api/Status.h"
#include "api/TransactionOperations.h"
#include "transport/DeploymentFramework.h"

namespace {

using namespace tq::quorvel;

// An assembly that only counts its references; the other operations are never called here.
class CountingAssembly : public IylAssembly {
public:
    ULONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetName(const tq::pql::wchar*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeployedText(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDeployedText(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetChecksumText(const tq::pql::wchar*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTypeId(GUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetData(void**, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetData(const void*, std::uint32_t) override { return E_NOTIMPL; }
};

TEST(TransactionOperations, NullTargetIsKeptAsTheEmptyString) {
    RefnumMap registry;
    std::uint32_t refnum = 0;
    ASSERT_EQ(operations::StartTransaction(registry, nullptr, &refnum), StatusOk);
    const Transaction& transaction = registry.At(registry.Lookup(refnum));
    EXPECT_TRUE(transaction.target.IsEmpty());
    EXPECT_TRUE(transaction.configurations.IsEmpty());
    EXPECT_TRUE(transaction.commands.IsEmpty());
}

TEST(TransactionOperations, CancelReleasesEveryHeldAssemblyOnce) {
    RefnumMap registry;
    std::uint32_t refnum = 0;
    const tq::pql::wchar target[] = {'h', 0};
    ASSERT_EQ(operations::StartTransaction(registry, target, &refnum), StatusOk);
    CountingAssembly config, force, enable;
    config.references = force.references = enable.references = 2;  // the transaction's own
    Transaction& transaction = registry.At(registry.Lookup(refnum));
    transaction.configurations.Append({&config, 2});
    transaction.commands.Append({&force, 9});
    transaction.commands.Append({&enable, 10});

    EXPECT_EQ(operations::CancelTransaction(registry, refnum), StatusOk);
    EXPECT_EQ(config.references, 1u);
    EXPECT_EQ(force.references, 1u);
    EXPECT_EQ(enable.references, 1u);
    EXPECT_FALSE(registry.Contains(refnum));
    EXPECT_EQ(operations::CancelTransaction(registry, refnum), StatusInvalidRefnum);
    EXPECT_EQ(force.references, 1u);
}

TEST(PendingList, GrowsTwicePlusOneAndKeepsItsEntries) {
    PendingList list;
    CountingAssembly assemblies[8];
    const std::uint32_t expectedCapacity[] = {1, 3, 3, 7, 7, 7, 7, 15};
    for (std::int32_t i = 0; i < 8; ++i) {
        list.Append({&assemblies[i], i});
        EXPECT_EQ(list.Capacity(), expectedCapacity[i]);
    }
    std::int32_t i = 0;
    for (const PendingAssembly& entry : list) {
        EXPECT_EQ(entry.assembly, &assemblies[i]);
        EXPECT_EQ(entry.command, i);
        ++i;
    }
    EXPECT_EQ(i, 8);
}

}  // namespace
