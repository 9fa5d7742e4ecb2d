// Reading a target's configuration back for the queries that take a refnum.
#pragma once

#include <cstdint>

#include "config/CEConfigData.h"
#include "foundation/StringBase.h"
#include "transport/Framework.h"
#include "transport/PendingAssembly.h"
#include "transport/Status.h"

namespace tq::quorvel {

// The target's configuration read into `document`; when `refnum` names a transaction that
// holds a pending configuration, with the transaction's changes merged into it as its apply
// would merge them (TransactionBasis.h), so that the document is what the apply would deploy if
// the target did not change before it. The pending assembly keeps its data: the target's
// configuration is fetched into an assembly of its own. Answers StatusOk, StatusNotOnTarget
// when the target holds no configuration and no pending one is there (`document` then holds
// nothing; with a pending one the changes go onto an empty configuration), StatusTargetFailure
// when the fetched data cannot be read, StatusAssemblyFailure when memory runs out while
// merging, or the status of the step that failed before.
Status ReadConfigurationOverPending(transport::Framework& framework, transport::PendingStore& store,
                                    std::uint32_t refnum, const pql::wchar* target, pql::CEConfigData& document);

}  // namespace tq::quorvel
