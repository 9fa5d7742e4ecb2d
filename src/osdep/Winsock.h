// Socket and IP Helper declarations for the parts of this layer that resolve names and list
// adapters. Win32.h comes first (it keeps <windows.h> lean, so the old socket header stays out).
#pragma once

#include "foundation/Win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
