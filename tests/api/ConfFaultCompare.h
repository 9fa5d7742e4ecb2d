// Comparing and printing the host's fault record in test assertions.
#pragma once

#include <ostream>

#include "quorvel.h"

inline bool operator==(const ConfFault& a, const ConfFault& b) {
    return a.Code == b.Code && a.Level == b.Level && a.FailureThreshold == b.FailureThreshold &&
           a.SampleTime == b.SampleTime && a.AfterLevel == b.AfterLevel;
}

inline std::ostream& operator<<(std::ostream& out, const ConfFault& f) {
    return out << "{" << f.Code << "," << f.Level << "," << f.FailureThreshold << "," << f.SampleTime << ","
               << f.AfterLevel << "}";
}
