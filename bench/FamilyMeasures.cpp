/*
 * Times exports of the product library against a simulated controller and, for some of them, the
 * bare framework calls underneath. MeasureFamilies first stores a small configuration on the
 * target, then looks each export up by name, runs it through Median and keeps the figure through a
 * small helper. FetchDirectly and SendDirectly repeat the framework side of a read and of an
 * unlocked send, so subtracting their medians leaves the library's own share. A failed call turns
 * its median into 0, which keeps that family out of the result.
 */
#include "FamilyMeasures.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "SimClient.h"
#include "foundation/ComPtr.h"

namespace qv::bench {

namespace {

using Clock = std::chrono::steady_clock;
using tq::pql::ComPtr;

const char16_t Target[] = u"10.0.0.5";  // not this machine: every family takes its remote route
const char16_t ConfigName[] = u"{D532FE0C-786E-4EFA-BE34-0CC1692B653A}";
const char16_t PassthroughName[] = u"{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_Passthrough";
const GUID PassthroughType = {0xD644A961, 0x3259, 0x4257, {0xA6, 0x43, 0xC3, 0x89, 0x91, 0x32, 0x15, 0x6F}};
const char Document[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<CEConfig>\n"
    "\t<Property Name=\"CPUBasePeriod\">10000</Property>\n</CEConfig>\n";
// An odd count leaves one middle sample after sorting, so Median has no pair to average.
constexpr int Calls = 201;

using ScanReadFn = std::int32_t (*)(std::uint32_t, const char16_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                    std::uint32_t*);
using FaultCountFn = std::int32_t (*)(std::uint32_t, const char16_t*, std::uint32_t*);
using EnableForcingFn = std::int32_t (*)(std::uint32_t, const char16_t*, std::int32_t);
using ClearAllFaultsFn = std::int32_t (*)(const char16_t*);
using StartFn = std::int32_t (*)(const char16_t*, std::uint32_t*);
using ApplyFn = std::int32_t (*)(std::uint32_t);
using PeriodFn = std::int32_t (*)(std::uint32_t, const char16_t*, std::uint32_t);

template <class Function>
Function Export(HMODULE module, const char* name) {
    // GetProcAddress answers null for a name the module lacks, and the casts keep it null, so
    // callers must test the pointer before calling it.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The exports take char16_t text but the framework calls take uint16_t; the two are distinct types
// in C++, hence the cast. Nothing is copied, so the text must outlive the call.
const std::uint16_t* U(const char16_t* text) { return reinterpret_cast<const std::uint16_t*>(text); }

// Median microseconds of `Calls` calls of `call`; 0 when a call fails.
double Median(const std::function<bool(int)>& call) {
    std::vector<double> times;
    for (int i = 0; i < Calls; ++i) {
        const auto begin = Clock::now();
        const bool ok = call(i);
        times.push_back(std::chrono::duration<double>(Clock::now() - begin).count() * 1e6);
        // One failure discards the whole series, because a failing call may return early and would
        // pull the median down.
        if (!ok) return 0;
    }
    std::sort(times.begin(), times.end());
    // With 201 samples this is index 100: 100 samples sort before it and 100 after, so a few slow
    // outliers do not move it.
    return times[times.size() / 2];
}

// What the library's configuration read makes of the stand-in: an assembly named and typed, an
// end point opened, the fetch, the data taken, the end point closed.
bool FetchDirectly(const SimClient& sim) {
    ComPtr<IylAssembly> assembly;
    ComPtr<AssemblyHostEndPoint> endPoint;
    if (sim.CreateAssemblyPackage(assembly.Put()) != 0 || assembly->SetName(U(ConfigName)) != 0 ||
        assembly->SetTypeId(PassthroughType) != 0 ||
        sim.CreateAssemblyHostEndPoint(U(u"Industrial"), U(Target), endPoint.Put()) != 0 || endPoint->Open() != 0) {
        return false;
    }
    // Fetch takes the address of an assembly pointer, so it gets a local copy and the ComPtr's own
    // pointer stays untouched.
    IylAssembly* raw = assembly.Get();
    std::int32_t status = 0;
    const bool fetched = endPoint->Fetch(U(ConfigName), &raw, &status) == 0 && status == 0;
    void* data = nullptr;
    std::uint32_t size = 0;
    const bool read = fetched && assembly->GetData(&data, &size) == 0;
    // The block from GetData belongs to the caller. After a failed fetch the pointer is still
    // null, which CoTaskMemFree ignores.
    CoTaskMemFree(data);
    // Close stands first in the condition so that it runs even when the read failed.
    return endPoint->Close() == 0 && read;
}

// An unlocked passthrough send: the assembly named, typed and filled, a sender opened, the
// command sent, the sender closed.
bool SendDirectly(const SimClient& sim, std::int32_t command) {
    ComPtr<IylAssembly> assembly;
    ComPtr<AssemblyPackageSender> sender;
    // The chain stops at the first non-zero result. The empty data and the null GUID given to Open
    // make this a command without payload or lock.
    if (sim.CreateAssemblyPackage(assembly.Put()) != 0 || assembly->SetName(U(PassthroughName)) != 0 ||
        assembly->SetTypeId(PassthroughType) != 0 || assembly->SetData("", 0) != 0 ||
        sim.CreateAssemblyPackageSender2(U(Target), sender.Put()) != 0 || sender->Open(GUID()) != 0) {
        return false;
    }
    std::int32_t status = 0;
    const bool sent = sender->Send(assembly.Get(), command, GUID(), nullptr, nullptr, &status) == 0 && status == 0;
    return sender->Close() == 0 && sent;
}

}  // namespace

std::vector<FamilyFigure> MeasureFamilies(HMODULE product) {
    const SimClient& sim = SimClient::Main();
    std::vector<FamilyFigure> figures;
    // Without a deployed configuration the fetches would report a name not on target. The size
    // leaves out the literal's terminating zero, which is not part of the XML.
    if (sim.PreloadConfiguration(U(Target), Document, sizeof Document - 1) != 0) return figures;
    const double fetch = Median([&](int) { return FetchDirectly(sim); });
    const auto add = [&](const char* work, double microseconds, double anchor) {
        if (microseconds > 0) figures.push_back({work, microseconds, anchor});
    };

    if (const auto read = Export<ScanReadFn>(product, "_GetIOScanPropertiesW")) {
        std::uint32_t a = 0, b = 0, c = 0, d = 0;
        add("scan: GetIOScanProperties (a fetch)", Median([&](int) { return read(0, Target, &a, &b, &c, &d) == 0; }),
            fetch);
    }
    if (const auto count = Export<FaultCountFn>(product, "_GetConfiguredFaultCountW")) {
        std::uint32_t n = 0;
        add("faults: GetConfiguredFaultCount (a fetch)", Median([&](int) { return count(0, Target, &n) == 0; }), fetch);
    }
    if (const auto clear = Export<ClearAllFaultsFn>(product, "_ClearAllFaultsW")) {
        // Command 6 clears the controller's faults, so the anchor sends what the export is
        // expected to send.
        add("passthrough: ClearAllFaults (an unlocked send)", Median([&](int) { return clear(Target) == 0; }),
            Median([&](int) { return SendDirectly(sim, 6); }));
    }
    if (const auto enable = Export<EnableForcingFn>(product, "_EnableForcingW")) {
        // The flag alternates 0, 1, 0 and so on, so successive calls ask for a different state;
        // the last, i = 200, leaves forcing off.
        add("forcing: EnableForcing (a locked send)", Median([&](int i) { return enable(0, Target, i & 1) == 0; }), 0);
    }
    const auto start = Export<StartFn>(product, "_StartTransactionW");
    const auto apply = Export<ApplyFn>(product, "_ApplyTransaction");
    const auto period = Export<PeriodFn>(product, "_SetIOScanPeriodW");
    if (start != nullptr && apply != nullptr && period != nullptr) {
        add("transaction: start, one period, apply", Median([&](int i) {
                // Each round opens its own transaction and hands its number to the other two
                // calls. The period alternates between 10000 and 10001, so each apply carries a
                // changed value.
                std::uint32_t refnum = 0;
                return start(Target, &refnum) == 0 && period(refnum, Target, 10000 + (i & 1)) == 0 &&
                       apply(refnum) == 0;
            }),
            0);
    }
    return figures;
}

}  // namespace qv::bench
