/*
 * Builds the one shared table on first use, independent of static initialization order.
 */
#include "foundation/ModuleCalls.h"

namespace tq::pql {

ModuleCalls& GetModuleCalls() {
    static ModuleCalls calls;
    return calls;
}

}  // namespace tq::pql
