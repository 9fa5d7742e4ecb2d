#include "transport/Assemblies.h"

#include <exception>
#include <new>

#include "foundation/Exceptions.h"
#include "foundation/IntegerConversion.h"
#include "foundation/TaskMemory.h"
#include "transport/AssemblyKinds.h"

namespace tq::quorvel::transport {

namespace {

// The assembly's data parsed into the document (the assembly is not null).
Status ReadData(IylAssembly& assembly, pql::CEConfigData& document) {
    pql::TaskMemoryBlock data;
    std::uint32_t size = 0;
    if (assembly.GetData(data.Put(), &size) < 0) {
        return StatusAssemblyFailure;
    }
    return document.ReadXml(data.Get(), size) < 0 ? StatusParseFailure : StatusOk;
}

Status AddPending(PendingStore& store, std::uint32_t refnum, PendingKind kind, IylAssembly* assembly,
                  std::int32_t command) {
    try {
        store.Pending(refnum, kind).PushBack(PendingAssembly{pql::ComPtr<IylAssembly>(assembly), command});
        return StatusOk;
    } catch (const pql::exception::InvalidRefnum&) {
        return StatusInvalidRefnum;
    } catch (const std::exception&) {
        return StatusAssemblyFailure;
    }
}

// Data and checksum text of AttachDocument; exceptions reach the caller. Text, checksum and
// checksum text are all made before the assembly is touched, so that running out of memory
// leaves an assembly of a transaction with its earlier data and the checksum of that data.
Status StoreDocument(const pql::CEConfigData& document, IylAssembly& assembly) {
    std::uint8_t* text = nullptr;
    std::uint32_t length = 0;
    const HRESULT written = document.GetXml(&text, &length);
    pql::TaskMemoryBlock textBlock(text);
    if (FAILED(written)) {
        return StatusSerializeFailure;
    }
    std::uint32_t checksum = 0;
    if (FAILED(document.GetXmlChecksum(&checksum))) {
        return StatusAssemblyFailure;
    }
    const pql::StringBase<pql::wchar> checksumText = pql::osdep::IntegerToString(checksum, 10);
    // The earlier data, put back should the checksum text be refused: an assembly of a
    // transaction then keeps a text and a checksum that belong together.
    pql::TaskMemoryBlock earlier;
    std::uint32_t earlierSize = 0;
    if (assembly.GetData(earlier.Put(), &earlierSize) < 0) {
        return StatusAssemblyFailure;
    }
    if (assembly.SetData(textBlock.Get(), length) < 0) {
        return StatusAssemblyFailure;
    }
    textBlock.Reset();
    if (assembly.SetChecksumText(checksumText.CStr()) < 0) {
        assembly.SetData(earlier.Get(), earlierSize);
        return StatusAssemblyFailure;
    }
    return StatusOk;
}

}  // namespace

Status CreatePassthroughAssembly(Framework& framework, const pql::StringBase<pql::wchar>& name,
                                 pql::ComPtr<IylAssembly>& assembly) {
    if (framework.CreateAssemblyPackage(assembly) < 0 || !assembly) {
        assembly.Reset();
        return StatusAssemblyFailure;
    }
    if (assembly->SetName(name.CStr()) < 0 || assembly->SetTypeId(PassthroughTypeId) < 0) {
        assembly.Reset();
        return StatusAssemblyFailure;
    }
    return StatusOk;
}

Status PrepareAssembly(Framework& framework, PendingStore& store, std::uint32_t refnum,
                       const pql::StringBase<pql::wchar>& name, PendingKind kind, pql::CEConfigData& document,
                       pql::ComPtr<IylAssembly>& assembly, bool& found) {
    found = false;
    if (refnum != 0) {
        const Status status = FindPendingAssembly(store, refnum, name, kind, assembly);
        if (status != StatusOk) {
            return status;
        }
        if (assembly) {
            const Status read = ReadData(*assembly, document);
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
        if (first->GetName(pendingName.Put()) < 0) {
            return StatusAssemblyFailure;
        }
        if (pql::StringBase<pql::wchar>(reinterpret_cast<const pql::wchar*>(pendingName.Get())) == name) {
            assembly = pql::ComPtr<IylAssembly>(first);
        }
        return StatusOk;
    } catch (const pql::exception::InvalidRefnum&) {
        return StatusInvalidRefnum;
    } catch (const std::bad_alloc&) {
        return StatusAssemblyFailure;
    }
}

Status AttachDocument(const pql::CEConfigData& document, IylAssembly* assembly) {
    if (assembly == nullptr) {
        return StatusInvalidArgument;
    }
    try {
        return StoreDocument(document, *assembly);
    } catch (const std::bad_alloc&) {
        return StatusAssemblyFailure;
    } catch (const std::exception&) {
        return StatusUnexpected;
    }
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
    return ReadData(*assembly, document);
}

}  // namespace tq::quorvel::transport
