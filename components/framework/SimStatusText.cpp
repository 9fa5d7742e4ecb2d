// The names and meanings of the statuses and results that the stand-in reports, for a host that
// prints them (SimStatusText of SimControl.h).
#include "SimControl.h"

namespace {

// One row of the lookup table. Both strings are literals, so a host that receives these pointers
// must not free them and may use them only while this module stays loaded.
struct StatusText {
    std::int32_t code;
    const char* name;
    // A lower-case phrase without a final full stop, so that a host can set it inside a line of
    // its own.
    const char* meaning;
};

// Codes must stay distinct: the search takes the first match, so a second row with the same code
// would never be reached.
constexpr StatusText StatusTexts[] = {
    {SimStatusBadChecksum, "SimStatusBadChecksum", "the data's checksum text is not the CRC-32 of its bytes"},
    {SimStatusMalformedDocument, "SimStatusMalformedDocument", "the data is not a well-formed CEConfig document"},
    {SimStatusStaleRevision, "SimStatusStaleRevision", "the deployment does not carry the current deployed text"},
    {SimStatusBadDeployMode, "SimStatusBadDeployMode", "a deployment with a mode other than 2"},
    {SimStatusNotLocked, "SimStatusNotLocked", "the command needs the target's lock, which this conversation lacks"},
    {SimStatusLocked, "SimStatusLocked", "another conversation holds the target's lock"},
    {SimStatusBadLockRequest, "SimStatusBadLockRequest", "a lock request or release without its 16 bytes"},
    {SimStatusStoreUnreadable, "SimStatusStoreUnreadable",
     "the controller's file in the store cannot be read or written"},
    {SimStatusInternalFailure, "SimStatusInternalFailure", "the stand-in itself failed (memory ran out)"},
    {SimStatusNotOnTarget, "SimStatusNotOnTarget", "the target holds no assembly of that name"},
    {SimResultNotOpen, "SimResultNotOpen", "the end point or sender is not open"},
    {SimResultUnreachable, "SimResultUnreachable", "the target cannot be reached, or its name is empty"},
    {SimResultBadKind, "SimResultBadKind", "an end point of a kind other than Industrial"},
    {SimResultPointer, "SimResultPointer", "a null pointer where an argument or output is needed"},
};

}  // namespace

// Answers 1 when the status is in the table. For example, SimStatusLocked gives 1 and the name
// "SimStatusLocked".
extern "C" SIM_EXPORT std::int32_t __cdecl SimStatusText(std::int32_t status, const char** name, const char** meaning) {
    // Both outputs are required, even by a caller that wants just one.
    if (name == nullptr || meaning == nullptr) return SimResultPointer;
    for (const StatusText& entry : StatusTexts) {
        if (entry.code != status) continue;
        *name = entry.name;
        *meaning = entry.meaning;
        return 1;
    }
    // An unlisted status leaves both outputs as the caller set them, so check for 1 before reading
    // them.
    return 0;
}
