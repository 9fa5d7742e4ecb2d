// Assemblies left in an open transaction until it is applied, and the store through which the
// assembly helpers reach the lists of open transactions.
#pragma once

#include <cstdint>
#include <vector>

#include "config/DocumentText.h"
#include "foundation/ComPtr.h"
#include "foundation/TaskList.h"
#include "foundation/UniqueResource.h"
#include "transport/DeploymentFramework.h"
#include "transport/Revision.h"

namespace tq::quorvel {

// The parsed form of a pending assembly's data, with the text last attached: `text` is the
// assembly's data, byte for byte, and `document` writes exactly that text, so that the next
// edit changes the document (and, for a new last forced variable, the text in place) instead
// of reading the data back.
using PendingDocument = pql::DocumentText;

// What the first edit of a transaction that read the target's configuration read: the
// configuration (empty when the target held none; without the settings that the transaction
// had set before that read) and the revision it saw. The transaction's changes are those of its
// pending document relative to this one; they are carried over to the target's configuration
// of the moment when the target moved on meanwhile.
struct ReadBase {
    pql::CEConfigData document;
    transport::Revision revision;
};

// One assembly held by a transaction. The entry owns one counted reference to the assembly,
// released when the entry goes.
//
// `document`, when present, is the parsed form of the assembly's data. An edit takes it out
// and gives it back only once its text and checksum are in the assembly; an edit that fails
// on the way leaves the entry without one, and the next edit reads the data.
//
// `base`, for the configuration assembly of a transaction whose edits read the target, is what
// they read (none while the transaction has read nothing).
struct PendingAssembly {
    pql::ComPtr<IylAssembly> assembly;
    std::int32_t command;
    pql::UniqueObject<PendingDocument> document{};
    pql::UniqueObject<ReadBase> base{};
};

// Growable array of pending assemblies in task memory (0, 1, 3, 7, ... entries).
using PendingList = pql::TaskList<PendingAssembly>;

namespace transport {

// The two lists of a transaction.
enum class PendingKind {
    Configuration,  // configuration assemblies, deployed through the host end point
    Command,        // forcing assemblies, sent as passthrough commands
};

// The open transactions as the assembly helpers see them: one list by refnum and kind.
class PendingStore {
public:
    // The list of the open transaction `refnum`. Throws NullRefnum for 0 and InvalidRefnum for
    // a refnum that names no open transaction. The reference is valid until the next change of
    // the set of open transactions.
    virtual PendingList& Pending(std::uint32_t refnum, PendingKind kind) = 0;

protected:
    constexpr PendingStore() noexcept = default;
    ~PendingStore() = default;
};

}  // namespace transport
}  // namespace tq::quorvel
