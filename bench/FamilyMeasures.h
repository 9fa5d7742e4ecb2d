// One call of each export family through the product against the stand-in framework loaded in
// this process, beside its anchor where one is measured: the stand-in calls that the export makes,
// made directly on the stand-in in the same order (the export's own work is the difference).
#pragma once

#include <string>
#include <vector>

#include "foundation/Win32.h"

namespace qv::bench {

struct FamilyFigure {
    std::string work;               // the family and the call measured
    double microseconds = 0;        // median of one call
    double anchorMicroseconds = 0;  // median of its stand-in calls made directly, or 0: no anchor
};

// `product` is quorvel.dll, loaded with the stand-in as its framework; the stand-in's journal is
// off. A family whose export fails is left out.
std::vector<FamilyFigure> MeasureFamilies(HMODULE product);

}  // namespace qv::bench
