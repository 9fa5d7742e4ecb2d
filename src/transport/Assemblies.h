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

// An edit's document, owned by the edit until KeepDocument hands it to the transaction.
using EditDocument = pql::UniqueObject<PendingDocument>;

// PrepareAssembly for an edit that is written back: with a pending assembly whose entry keeps
// its document, `document` receives that document (taken out of the entry, no reading of the
// data); with a pending assembly without one, a new document read from its data; with a new
// assembly, a new empty document. Statuses as for PrepareAssembly; memory running out for the
// document gives StatusAssemblyFailure.
Status PrepareEdit(Framework& framework, PendingStore& store, std::uint32_t refnum,
                   const pql::StringBase<pql::wchar>& name, PendingKind kind, EditDocument& document,
                   pql::ComPtr<IylAssembly>& assembly, bool& found);

// Gives the document of an edit whose text and checksum are now the assembly's data and
// checksum text to the entry of that assembly, when it is the first entry of the transaction's
// list (the only one an edit finds) and when its text holds all of it (reading the data back
// would give the same document); otherwise the document is dropped.
void KeepDocument(PendingStore& store, std::uint32_t refnum, PendingKind kind, IylAssembly* assembly,
                  EditDocument document) noexcept;

// Gives what an edit read from the target to the entry of that assembly, when it is the first
// entry of the transaction's configuration list; otherwise it is dropped.
void KeepBase(PendingStore& store, std::uint32_t refnum, IylAssembly* assembly,
              pql::UniqueObject<ReadBase> base) noexcept;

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

// AttachDocument for an edit's document: its text also stays in `edit` for the next edit.
Status AttachEdit(PendingDocument& edit, IylAssembly* assembly);

// AttachDocument for an edit that appended one forced variable at the end of the document's
// list: the document layer puts that variable's line into the kept text after the last one and
// carries the checksum on from the text before it, so that the cost is that of the new line and
// the text after it (the assembly still copies the whole text). Without a Variable line in the
// text, the whole document is written (AttachEdit). The data and checksum are those
// AttachDocument gives; StatusSerializeFailure when the line cannot be written.
Status AttachAppendedVariable(PendingDocument& edit, IylAssembly* assembly);

// Appends the assembly, with a reference of its own, to the transaction's configuration list
// (command 2) or its command list (the given command). StatusInvalidRefnum for a refnum that
// names no open transaction, StatusAssemblyFailure for any other failure (nothing appended).
Status AddConfigurationAssembly(PendingStore& store, std::uint32_t refnum, IylAssembly* assembly);
Status AddCommandAssembly(PendingStore& store, std::uint32_t refnum, IylAssembly* assembly, std::int32_t command);

// Reads the assembly's data into the document: StatusInvalidArgument for a null assembly,
// StatusAssemblyFailure when the data cannot be read, StatusParseFailure when it does not
// parse, else 0.
Status ReadAssemblyDocument(IylAssembly* assembly, pql::CEConfigData& document);
// The same for an assembly fetched from `target`, which the trace names.
Status ReadTargetDocument(IylAssembly* assembly, const pql::wchar* target, pql::CEConfigData& document);

}  // namespace tq::quorvel::transport
