/*
 * Holds the one call table, built at its first use.
 */
#include "osdep/SystemCalls.h"

namespace tq::pql::osdep {

SystemCalls& GetSystemCalls() {
    static SystemCalls calls;
    return calls;
}

}  // namespace tq::pql::osdep
