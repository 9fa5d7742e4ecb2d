// Timings through the product's exports, against the stand-in framework loaded in this process:
// the cost of each ForceVariable call along one long transaction, one export call, and the
// process's private memory after many export calls, one export call traced (levels, files); and
// IsLocalHost on targets it has decided before, against one call of the system resolver.
#pragma once

#include <cstdint>
#include <vector>

#include "FamilyMeasures.h"

namespace qv::bench {

struct TransactionPoint {
    std::uint32_t call;   // 1-based number of the call in the transaction
    double microseconds;  // median of the calls around it
};

// One export call traced against the same call untraced, each with the library loaded afresh:
// at levels 1, 2 and 3, into a file of the process ("%p") and into a file that processes share.
struct TraceFigures {
    double untracedMicroseconds = 0;
    double ownFileMicroseconds[3] = {};     // by level - 1
    double sharedFileMicroseconds[3] = {};  // by level - 1
    double bytesPerCall[3] = {};            // written per call, by level - 1
};

struct ExportFigures {
    bool loaded = false;                       // the product and the stand-in framework were found
    std::vector<TransactionPoint> curve;       // ForceVariable inside one transaction
    double lastTextKilobytes = 0;              // the pending text after the last call
    double lastTextCopyMicroseconds = 0;       // one memcpy of that text, as SetData makes it
    double exportMicroseconds = 0;             // one SetIOScanMode, locked send to the stand-in
    TraceFigures trace;                        // the same call traced
    std::uint32_t memoryCalls = 0;             // export calls between the two memory readings
    double memoryBeforeKilobytes = 0;          // private memory before them
    double memoryGrowthKilobytes = 0;          // private memory after them minus before
    double isLocalHostNanoseconds = 0;         // IsLocalHost("localhost"), decided before
    double isLocalHostNameNanoseconds = 0;     // IsLocalHost(the computer name), decided before
    double isLocalHostAddressNanoseconds = 0;  // IsLocalHost("10.0.0.5"), decided before
    double resolverMicroseconds = 0;           // getaddrinfo("localhost")
    std::vector<FamilyFigure> families;        // one call of each export family (FamilyMeasures.h)
};

// transactionCalls: length of the transaction; memoryCalls: export calls between the readings.
ExportFigures MeasureExports(std::uint32_t transactionCalls, std::uint32_t memoryCalls, int repeat);

}  // namespace qv::bench
