#include "transport/Assemblies.h"

#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "config/ReadStop.h"
#include "foundation/Exceptions.h"
#include "foundation/IntegerConversion.h"
#include "foundation/TaskMemory.h"
#include "transport/AssemblyKinds.h"
#include "transport/FrameworkCalls.h"
#include "transport/TraceSteps.h"

namespace tq::quorvel::transport {

namespace {

// What the trace calls an assembly that is read: `what`, and when it came from a target,
// " read back from "<target>"".
struct Whose {
    const char* what;
    const pql::wchar* from = nullptr;

    void Write(trace::Line& line) const {
        line.Text(what);
        if (from != nullptr) {
            line.Text(" read back from ").Quoted(from);
        }
    }
};

// The assembly's data parsed into the document (the assembly is not null); `text`, when given,
// receives the data as read. `whose` names the assembly in the trace.
Status ReadData(IylAssembly& assembly, pql::CEConfigData& document, const Whose& whose,
                std::vector<std::uint8_t>* text = nullptr) {
    pql::TaskMemoryBlock data;
    std::uint32_t size = 0;
    const HRESULT got = calls::GetData(assembly, data.Put(), &size);
    if (got < 0) {
        return Step(StatusAssemblyFailure, [&](trace::Line& line) {
            whose.Write(line.Text("the data of "));
            line.Text(" could not be read: ").Code(static_cast<std::uint32_t>(got));
        });
    }
    pql::ReadStop stop;
    const HRESULT parsed = document.ReadXml(data.Get(), size, nullptr, &stop);
    if (parsed < 0) {
        return Step(StatusParseFailure, [&](trace::Line& line) {
            whose.Write(line.Text("the document of "));
            line.Text(" does not parse");
            AppendReadStop(line, stop, size);
        });
    }
    if (text != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(data.Get());
        text->assign(bytes, bytes + size);
    }
    return StatusOk;
}

const Whose PendingWhose{"the transaction's pending assembly"};

Status NoTransaction(std::uint32_t refnum) {
    return Step(StatusInvalidRefnum,
                [&](trace::Line& line) { line.Text("refnum ").Decimal(refnum).Text(" names no open transaction"); });
}

// The ComPtr gives the entry its own reference, so the caller's stays the caller's. InvalidRefnum
// is caught ahead of std::exception because only it means a wrong refnum; anything else, such as
// memory running out while the list grows, becomes StatusAssemblyFailure.
Status AddPending(PendingStore& store, std::uint32_t refnum, PendingKind kind, IylAssembly* assembly,
                  std::int32_t command) {
    try {
        store.Pending(refnum, kind).PushBack(PendingAssembly{pql::ComPtr<IylAssembly>(assembly), command});
        return StatusOk;
    } catch (const pql::exception::InvalidRefnum&) {
        return NoTransaction(refnum);
    } catch (const std::exception&) {
        return StatusAssemblyFailure;
    }
}

// StatusAssemblyFailure for an assembly that refused the document's data or checksum text.
Status Refused(const char* what, HRESULT hr) {
    return Step(StatusAssemblyFailure, [&](trace::Line& line) {
        line.Text("the assembly refused the document's ").Text(what).Text(": ").Code(static_cast<std::uint32_t>(hr));
    });
}

// The text as the assembly's data and its checksum as decimal text; exceptions reach the caller.
// The checksum text is made before the assembly is touched. Should the assembly refuse it, the
// earlier data is put back (`earlier`, when the caller has it), so that an assembly of a
// transaction keeps a text and a checksum that belong together.
Status SetTextAndChecksum(IylAssembly& assembly, const std::uint8_t* text, std::uint32_t length, std::uint32_t checksum,
                          const std::vector<std::uint8_t>* earlier = nullptr) {
    // A checksum of 0xFF, for example, is stored as the text "255".
    const pql::StringBase<pql::wchar> checksumText = pql::osdep::IntegerToString(checksum, 10);
    const HRESULT stored = calls::SetData(assembly, text, length);
    if (stored < 0) {
        return Refused("data", stored);
    }
    const HRESULT summed = calls::SetChecksumText(assembly, checksumText.CStr());
    if (summed < 0) {
        // Without `earlier`, or with an empty one, there is nothing to restore here. The result of
        // putting the data back is not part of the answer: the caller learns of the refused
        // checksum either way.
        if (earlier != nullptr && !earlier->empty()) {
            calls::SetData(assembly, earlier->data(), static_cast<std::uint32_t>(earlier->size()));
        }
        return Refused("checksum text", summed);
    }
    return StatusOk;
}

// The document written once: its text and the checksum of those bytes. StatusSerializeFailure
// when it cannot be written; exceptions reach the caller.
Status WriteDocument(const pql::CEConfigData& document, pql::TaskMemoryBlock& text, std::uint32_t& length,
                     std::uint32_t& checksum) {
    std::uint8_t* data = nullptr;
    const HRESULT written = document.GetXml(&data, &length, &checksum);
    text.Reset(data);
    if (FAILED(written)) {
        return Step(StatusSerializeFailure, [&](trace::Line& line) {
            line.Text("the document could not be written as text: ").Code(static_cast<std::uint32_t>(written));
        });
    }
    return StatusOk;
}

// Data and checksum text of AttachDocument, from one writing of the document; exceptions reach
// the caller.
Status StoreDocument(const pql::CEConfigData& document, IylAssembly& assembly) {
    pql::TaskMemoryBlock text;
    std::uint32_t length = 0;
    std::uint32_t checksum = 0;
    const Status written = WriteDocument(document, text, length, checksum);
    if (written != StatusOk) {
        return written;
    }
    return SetTextAndChecksum(assembly, static_cast<const std::uint8_t*>(text.Get()), length, checksum);
}

// AttachEdit's steps; exceptions reach the caller.
Status StoreEdit(PendingDocument& edit, IylAssembly& assembly) {
    pql::TaskMemoryBlock text;
    std::uint32_t length = 0;
    std::uint32_t checksum = 0;
    const Status written = WriteDocument(edit.document, text, length, checksum);
    if (written != StatusOk) {
        return written;
    }
    std::vector<std::uint8_t> earlier;
    // After TakeWhole the edit holds the new bytes and `earlier` the previous ones. The assembly
    // is therefore filled from the edit's own copy, and the old data is at hand should the
    // checksum text be refused.
    edit.TakeWhole(static_cast<const std::uint8_t*>(text.Get()), length, earlier);
    return SetTextAndChecksum(assembly, edit.text.data(), length, checksum, &earlier);
}

// AttachAppendedVariable's steps; exceptions reach the caller.
Status StoreAppendedVariable(PendingDocument& edit, IylAssembly& assembly) {
    std::uint32_t checksum = 0;
    std::uint32_t lineLength = 0;
    const HRESULT appended = edit.AppendLastVariable(checksum, lineLength);
    if (appended == S_FALSE) {
        return StoreEdit(edit, assembly);
    }
    if (FAILED(appended)) {
        return Step(StatusSerializeFailure, [&](trace::Line& line) {
            line.Text("the forced variable's line could not be written: ").Code(static_cast<std::uint32_t>(appended));
        });
    }
    const Status stored =
        SetTextAndChecksum(assembly, edit.text.data(), static_cast<std::uint32_t>(edit.text.size()), checksum);
    if (stored == StatusAssemblyFailure) {
        // The text without the new line is the data the assembly held; put it back should the
        // checksum text have been refused (a refused SetData changed nothing).
        edit.UndoAppend(lineLength);
        calls::SetData(assembly, edit.text.data(), static_cast<std::uint32_t>(edit.text.size()));
    }
    return stored;
}

// The document of the pending assembly found first in the list: the one its entry keeps, taken
// out of it, or one read from its data. A failure empties `assembly` and `document` and clears
// `found`.
Status TakePendingDocument(PendingStore& store, std::uint32_t refnum, PendingKind kind,
                           pql::ComPtr<IylAssembly>& assembly, EditDocument& document, bool& found) {
    try {
        // Taking element 0 without a test for an empty list relies on the caller: PrepareEdit
        // comes here only after FindPendingAssembly has returned the first entry of this same
        // list.
        PendingAssembly& entry = store.Pending(refnum, kind)[0];
        if (entry.document) {
            // The move leaves the entry without a document. If the edit fails halfway, its changed
            // document is not found by the next edit, which goes back to the assembly's data.
            document = std::move(entry.document);
            return StatusOk;
        }
        document.Reset(new PendingDocument);
    } catch (const std::bad_alloc&) {
        assembly.Reset();
        found = false;
        return StatusAssemblyFailure;
    }
    // The raw bytes are kept beside the parsed document, because AttachAppendedVariable later
    // inserts its line into that text.
    const Status read = ReadData(*assembly, document.Get()->document, PendingWhose, &document.Get()->text);
    if (read != StatusOk) {
        assembly.Reset();
        document.Reset();
        found = false;
    }
    return read;
}

// Runs an attaching step, with the statuses of AttachDocument for its exceptions.
template <class Step>
Status Guarded(IylAssembly* assembly, Step step) {
    // Null is answered before the step runs, since the steps take the assembly by reference.
    if (assembly == nullptr) {
        return StatusInvalidArgument;
    }
    try {
        // std::bad_alloc derives from std::exception, so its handler has to stay first to keep its
        // own status.
        return step(*assembly);
    } catch (const std::bad_alloc&) {
        // The qualified name is needed: inside this template, Step alone is the template
        // parameter, not the tracing function.
        return transport::Step(StatusAssemblyFailure,
                               [](trace::Line& line) { line.Text("memory ran out while attaching the document"); });
    } catch (const std::exception& e) {
        return transport::Step(StatusUnexpected, [&](trace::Line& line) {
            line.Text("attaching the document failed: ").Quoted(e.what());
        });
    }
}

}  // namespace

Status CreatePassthroughAssembly(Framework& framework, const pql::StringBase<pql::wchar>& name,
                                 pql::ComPtr<IylAssembly>& assembly) {
    const std::int32_t created = framework.CreateAssemblyPackage(assembly);
    if (created < 0 || !assembly) {
        assembly.Reset();
        return Step(StatusAssemblyFailure, [&](trace::Line& line) {
            line.Text("the assembly ")
                .Quoted(name.CStr())
                .Text(" could not be created: ")
                .Code(static_cast<std::uint32_t>(created));
        });
    }
    HRESULT hr = calls::SetName(*assembly, name.CStr());
    if (hr >= 0) {
        hr = calls::SetTypeId(*assembly, PassthroughTypeId);
    }
    if (hr < 0) {
        assembly.Reset();
        return Step(StatusAssemblyFailure, [&](trace::Line& line) {
            line.Text("the assembly ")
                .Quoted(name.CStr())
                .Text(" could not be named and typed: ")
                .Code(static_cast<std::uint32_t>(hr));
        });
    }
    return StatusOk;
}

Status PrepareAssembly(Framework& framework, PendingStore& store, std::uint32_t refnum,
                       const pql::StringBase<pql::wchar>& name, PendingKind kind, pql::CEConfigData& document,
                       pql::ComPtr<IylAssembly>& assembly, bool& found) {
    found = false;
    // A refnum of 0 stands for no transaction: the lookup is skipped and a new assembly is made.
    if (refnum != 0) {
        const Status status = FindPendingAssembly(store, refnum, name, kind, assembly);
        if (status != StatusOk) {
            return status;
        }
        // An empty `assembly` with StatusOk means that the list was empty or its first entry has
        // another name. Control then falls through to the creation, which leaves `document`
        // untouched and adds nothing to the list.
        if (assembly) {
            const Status read = ReadData(*assembly, document, PendingWhose);
            if (read != StatusOk) {
                assembly.Reset();
                return read;
            }
            found = true;
            return StatusOk;
        }
    }
    return CreatePassthroughAssembly(framework, name, assembly);
}

Status PrepareEdit(Framework& framework, PendingStore& store, std::uint32_t refnum,
                   const pql::StringBase<pql::wchar>& name, PendingKind kind, EditDocument& document,
                   pql::ComPtr<IylAssembly>& assembly, bool& found) {
    found = false;
    document.Reset();
    if (refnum != 0) {
        const Status status = FindPendingAssembly(store, refnum, name, kind, assembly);
        if (status != StatusOk) {
            return status;
        }
        if (assembly) {
            // Set ahead of the call because TakePendingDocument clears it again when it fails.
            found = true;
            return TakePendingDocument(store, refnum, kind, assembly, document, found);
        }
    }
    try {
        // The document is allocated before the framework is asked for an assembly, so running out
        // of memory here leaves no new assembly behind.
        document.Reset(new PendingDocument);
    } catch (const std::bad_alloc&) {
        return StatusAssemblyFailure;
    }
    const Status created = CreatePassthroughAssembly(framework, name, assembly);
    if (created != StatusOk) {
        document.Reset();
    }
    return created;
}

void KeepDocument(PendingStore& store, std::uint32_t refnum, PendingKind kind, IylAssembly* assembly,
                  EditDocument document) noexcept {
    try {
        PendingList& list = store.Pending(refnum, kind);
        // The pointer decides, not the name. A newly created assembly matches only if it was added
        // to the list before this call and stands first in it; added behind another entry, it
        // loses its document here.
        if (!list.IsEmpty() && list[0].assembly.Get() == assembly && document &&
            document.Get()->document.TextHoldsEverything()) {
            list[0].document = std::move(document);
        }
    } catch (const std::exception&) {
        // No such transaction: the document goes with this call.
    }
}

void KeepBase(PendingStore& store, std::uint32_t refnum, IylAssembly* assembly,
              pql::UniqueObject<ReadBase> base) noexcept {
    try {
        PendingList& list = store.Pending(refnum, PendingKind::Configuration);
        if (!list.IsEmpty() && list[0].assembly.Get() == assembly) {
            list[0].base = std::move(base);
        }
    } catch (const std::exception&) {
        // No such transaction: what was read goes with this call.
    }
}

Status FindPendingAssembly(PendingStore& store, std::uint32_t refnum, const pql::StringBase<pql::wchar>& name,
                           PendingKind kind, pql::ComPtr<IylAssembly>& assembly) {
    try {
        PendingList& list = store.Pending(refnum, kind);
        assembly.Reset();
        if (list.IsEmpty()) {
            return StatusOk;
        }
        IylAssembly* first = list[0].assembly.Get();
        pql::UniqueSysString pendingName;
        const HRESULT named = calls::GetName(*first, pendingName.Put());
        if (named < 0) {
            return Step(StatusAssemblyFailure, [&](trace::Line& line) {
                line.Text("the name of the transaction's pending assembly could not be read: ");
                line.Code(static_cast<std::uint32_t>(named));
            });
        }
        if (pql::StringBase<pql::wchar>(reinterpret_cast<const pql::wchar*>(pendingName.Get())) == name) {
            assembly = pql::ComPtr<IylAssembly>(first);
        }
        return StatusOk;
    } catch (const pql::exception::InvalidRefnum&) {
        return NoTransaction(refnum);
    } catch (const std::bad_alloc&) {
        return StatusAssemblyFailure;
    }
}

Status AttachDocument(const pql::CEConfigData& document, IylAssembly* assembly) {
    return Guarded(assembly, [&](IylAssembly& target) { return StoreDocument(document, target); });
}

Status AttachEdit(PendingDocument& edit, IylAssembly* assembly) {
    return Guarded(assembly, [&](IylAssembly& target) { return StoreEdit(edit, target); });
}

Status AttachAppendedVariable(PendingDocument& edit, IylAssembly* assembly) {
    return Guarded(assembly, [&](IylAssembly& target) { return StoreAppendedVariable(edit, target); });
}

Status AddConfigurationAssembly(PendingStore& store, std::uint32_t refnum, IylAssembly* assembly) {
    return AddPending(store, refnum, PendingKind::Configuration, assembly, DeployMode);
}

Status AddCommandAssembly(PendingStore& store, std::uint32_t refnum, IylAssembly* assembly, std::int32_t command) {
    return AddPending(store, refnum, PendingKind::Command, assembly, command);
}

Status ReadAssemblyDocument(IylAssembly* assembly, pql::CEConfigData& document) {
    if (assembly == nullptr) {
        return StatusInvalidArgument;
    }
    return ReadData(*assembly, document, Whose{"the assembly"});
}

Status ReadTargetDocument(IylAssembly* assembly, const pql::wchar* target, pql::CEConfigData& document) {
    if (assembly == nullptr) {
        return StatusInvalidArgument;
    }
    return ReadData(*assembly, document, Whose{"the configuration", target});
}

}  // namespace tq::quorvel::transport
