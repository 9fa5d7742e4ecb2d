// Reading a target's configuration back for the queries that take a refnum.
#pragma once

#include <cstdint>

#include "config/CEConfigData.h"
#include "foundation/StringBase.h"
#include "transport/Framework.h"
#include "transport/PendingAssembly.h"
#include "transport/Status.h"

namespace tq::quorvel {

// The target's configuration read into `document` over the transaction's pending configuration
// document, when `refnum` names a transaction that holds one. The pending assembly keeps its
// data: the target's configuration is fetched into an assembly of its own. Answers StatusOk,
// StatusNotOnTarget when the target holds no configuration (`document` then holds the pending
// one alone, or nothing), StatusTargetFailure when the fetched data cannot be read, or the
// status of the step that failed before.
Status ReadConfigurationOverPending(transport::Framework& framework, transport::PendingStore& store,
                                    std::uint32_t refnum, const pql::wchar* target, pql::CEConfigData& document);

}  // namespace tq::quorvel
