/* quorvel.h with a <sal.h> on the include path takes its annotations from there. */
#include "quorvel.h"

#ifndef QV_TEST_SAL
#error "quorvel.h did not take the pointer annotations of <sal.h>"
#endif
