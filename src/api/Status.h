// The status codes of the exports. They are defined in the transport layer, the lowest layer
// whose helpers answer them, from the one table of the public header.
#pragma once

#include "transport/Status.h"
