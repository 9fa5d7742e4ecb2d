// The CEConfig text of a document: WriteXml, GetXml and GetXmlChecksum.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "config/CEConfigData.h"
#include "config/Crc32.h"
#include "config/DocumentSettings.h"
#include "config/ValueEncoding.h"
#include "config/XMLWriter.h"
#include "foundation/SafeInteger.h"
#include "foundation/TaskMemory.h"

namespace tq::pql {

namespace {

constexpr std::uint32_t Decimal = 10;

template <class T>
void WriteProperty(XMLWriter& writer, const char* name, T value) {
    writer.WriteStartElement("Property");
    writer.WriteAttribute("Name", name);
    if constexpr (std::is_same_v<T, bool>)
        writer.WriteValue(value);
    else
        writer.WriteValue(value, Decimal);
    writer.WriteEndElement();
}

// The present settings whose rows are written at `place`, in table order.
template <SettingPlace place>
void WriteSettings(XMLWriter& writer, const DocumentSettingValues& settings) {
#define QV_SETTING_WRITE(Name, Type, Code, Reading, Place, ...) \
    if (SettingPlace::Place == place && settings.Name.present) WriteProperty(writer, #Name, settings.Name.value);
    QV_DOCUMENT_SETTINGS(QV_SETTING_WRITE)
#undef QV_SETTING_WRITE
}

// Writes a forced variable; `scratch` has room for the value text of every variable.
void WriteVariable(XMLWriter& writer, const ForcedVariable& variable, StringBase<char>& scratch) {
    writer.WriteStartElement("Variable");
    writer.WriteAttribute("URL", variable.name.CStr(), variable.name.Size());
    writer.WriteAttribute("Enable", variable.enabled);
    if (variable.enabled && variable.value.Size() != 0) {
        const std::uint32_t length = EncodedValueSize(variable.value.Size());
        EncodeValue(variable.value.Data(), variable.value.Size(), &scratch[0]);
        writer.WriteValue(scratch.CStr(), length);
    }
    writer.WriteEndElement();
}

void WriteFault(XMLWriter& writer, const ConfFault& fault) {
    writer.WriteStartElement("Fault");
    WriteProperty(writer, "Code", fault.Code);
    WriteProperty(writer, "Level", fault.Level);
    WriteProperty(writer, "FailureThreshold", fault.FailureThreshold);
    WriteProperty(writer, "SampleTime", fault.SampleTime);
    WriteProperty(writer, "AfterLevel", fault.AfterLevel);
    writer.WriteEndElement();
}

}  // namespace

void CEConfigData::WriteXml(IOutputBuffer& output) const {
    // One buffer for the value texts of all variables: the longest one that is written.
    std::uint32_t longestValue = 0;
    for (const ForcedVariable* variable : forcedVariables_) {
        if (variable->enabled && variable->value.Size() > longestValue) longestValue = variable->value.Size();
    }
    StringBase<char> scratch(EncodedValueSize(longestValue), '!');
    XMLWriter writer(output, XMLWriter::Delivery::WhenFull);
    writer.WriteStartElement("CEConfig");
    WriteSettings<SettingPlace::BeforeVariables>(writer, settings_);
    for (const ForcedVariable* variable : forcedVariables_) WriteVariable(writer, *variable, scratch);
    if (hasFaultConfigurations_) {
        writer.WriteStartElement("FaultConfigurations");
        for (const ConfFault& fault : faultConfigurations_) WriteFault(writer, fault);
        writer.WriteEndElement();
    }
    WriteSettings<SettingPlace::AfterFaults>(writer, settings_);
    writer.WriteEndElement();
    writer.Flush();
}

// A close guess at the text's length, so that GetXml allocates its block once in most cases:
// the fixed lines, and for each variable and fault its markup, name and value text. Escaped or
// non-ASCII characters make the text longer, which costs one growth of the block.
std::uint32_t CEConfigData::ExpectedXmlSize() const noexcept {
    std::uint64_t size = 1024;
    for (const ForcedVariable* variable : forcedVariables_) {
        size += 64 + std::uint64_t(variable->name.Size());
        // Four characters for three bytes, some of which are written as entities.
        if (variable->enabled) size += std::uint64_t(variable->value.Size()) * 2 + 3;
    }
    size += std::uint64_t(faultConfigurations_.Size()) * 280;
    return size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<std::uint32_t>(size);
}

namespace {

// Collects the text in one task-memory block that doubles when full and is cut to the text's
// exact length when it is handed out.
class TaskBlockOutputBuffer : public IOutputBuffer {
public:
    // `expected`: the size the text will likely have, allocated at the first write.
    explicit TaskBlockOutputBuffer(std::uint32_t expected) noexcept : expected_(expected) {}

    void Write(const void* data, std::uint32_t length) override {
        const std::uint32_t needed = SafeAdd(size_, length);
        if (needed > capacity_) {
            const std::uint32_t capacity =
                std::max({needed, capacity_ == 0 ? expected_ : 0u, capacity_ > 0x7FFFFFFFu ? needed : capacity_ * 2});
            void* grown = TaskRealloc(block_.Get(), capacity);
            (void)block_.Release();
            block_.Reset(grown);
            capacity_ = capacity;
        }
        std::memcpy(static_cast<char*>(block_.Get()) + size_, data, length);
        size_ = needed;
    }

    // The block of exactly Size() bytes, for the caller to free.
    void* Take() {
        if (capacity_ != size_) {
            void* exact = TaskRealloc(block_.Get(), size_);
            (void)block_.Release();
            block_.Reset(exact);
            capacity_ = size_;
        }
        return block_.Release();
    }

    std::uint32_t Size() const noexcept { return size_; }

private:
    std::uint32_t expected_;
    TaskMemoryBlock block_;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

// Takes the checksum of the text as it passes, without keeping it.
class ChecksumOutputBuffer : public IOutputBuffer {
public:
    void Write(const void* data, std::uint32_t length) override { crc_ = Crc32(data, length, crc_); }
    std::uint32_t Checksum() const noexcept { return crc_; }

private:
    std::uint32_t crc_ = 0;
};

}  // namespace

HRESULT CEConfigData::GetXml(std::uint8_t** data, std::uint32_t* length) const {
    if (data == nullptr || length == nullptr) return E_POINTER;
    *data = nullptr;
    *length = 0;
    try {
        TaskBlockOutputBuffer output(ExpectedXmlSize());
        WriteXml(output);
        const std::uint32_t size = output.Size();
        *data = static_cast<std::uint8_t*>(output.Take());
        *length = size;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CEConfigData::GetXml(std::uint8_t** data, std::uint32_t* length, std::uint32_t* checksum) const {
    if (data == nullptr || length == nullptr || checksum == nullptr) return E_POINTER;
    const HRESULT result = GetXml(data, length);
    if (result == S_OK) *checksum = Crc32(*data, *length);
    return result;
}

HRESULT CEConfigData::GetXmlChecksum(std::uint32_t* checksum) const {
    if (checksum == nullptr) return E_POINTER;
    try {
        ChecksumOutputBuffer output;
        WriteXml(output);
        *checksum = output.Checksum();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace tq::pql
