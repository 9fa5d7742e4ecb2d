// Building and filling assemblies, and keeping them in a transaction until it is applied. Each
// helper answers a status; assembly references handed out go to the caller's owner.
#pragma once

#include <cstdint>

#include "config/CEConfigData.h"
#include "foundation/ComPtr.h"
#include "foundation/StringBase.h"
#include "transport/DeploymentFramework.h"
#include "transport/Framework.h"
#include "transport/PendingAssembly.h"
#include "transport/Status.h"

namespace tq::quorvel::transport {

// A new assembly with the name and the passthrough type; StatusAssemblyFailure when the
// creation, the name or the type fails.
Status CreatePassthroughAssembly(Framework& framework, const pql::StringBase<pql::wchar>& name,
                                 pql::ComPtr<IylAssembly>& assembly);

// The assembly an edit goes into. With a refnum whose list starts with an assembly of that
// name, that pending assembly (found = true), its document read into `document`
// (StatusAssemblyFailure when its data cannot be read, StatusParseFailure when it does not
// parse); otherwise a new passthrough-typed assembly of that name. Statuses of
// FindPendingAssembly and CreatePassthroughAssembly pass through.
Status PrepareAssembly(Framework& framework, PendingStore& store, std::uint32_t refnum,
                       const pql::StringBase<pql::wchar>& name, PendingKind kind, pql::CEConfigData& document,
                       pql::ComPtr<IylAssembly>& assembly, bool& found);

// Empties `assembly`, then gives it the first entry of the transaction's list when that entry
// bears exactly this name (case matters), with a reference of its own. Only the first entry is
// examined. StatusInvalidRefnum for a refnum that names no open transaction,
// StatusAssemblyFailure when the name cannot be read or memory runs out.
Status FindPendingAssembly(PendingStore& store, std::uint32_t refnum, const pql::StringBase<pql::wchar>& name,
                           PendingKind kind, pql::ComPtr<IylAssembly>& assembly);

// Makes the document's text the assembly's data and the decimal CRC-32 of that text its
// checksum text. StatusSerializeFailure when the text cannot be written, StatusAssemblyFailure
// when data or checksum cannot be set or memory runs out, StatusUnexpected for any other
// failure, StatusInvalidArgument for a null assembly. A failure leaves data and checksum text
// matching each other: the earlier data is read first and put back when the new checksum text
// cannot be set.
Status AttachDocument(const pql::CEConfigData& document, IylAssembly* assembly);

// Appends the assembly, with a reference of its own, to the transaction's configuration list
// (command 2) or its command list (the given command). StatusInvalidRefnum for a refnum that
// names no open transaction, StatusAssemblyFailure for any other failure (nothing appended).
Status AddConfigurationAssembly(PendingStore& store, std::uint32_t refnum, IylAssembly* assembly);
Status AddCommandAssembly(PendingStore& store, std::uint32_t refnum, IylAssembly* assembly, std::int32_t command);

// Reads the assembly's data into the document: StatusInvalidArgument for a null assembly,
// StatusAssemblyFailure when the data cannot be read, StatusParseFailure when it does not
// parse, else 0.
Status ReadAssemblyDocument(IylAssembly* assembly, pql::CEConfigData& document);

}  // namespace tq::quorvel::transport
