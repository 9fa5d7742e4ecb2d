// What a host's Document (quorvel_host.h) holds: the library's own document.
#pragma once

#include "config/CEConfigData.h"
#include "quorvel_host.h"

namespace tq::quorvel::host {

struct Document::Data {
    pql::CEConfigData document;
};

}  // namespace tq::quorvel::host
