// The CEConfig text of a document: WriteXml, GetXml and GetXmlChecksum.
#include <cstring>
#include <new>
#include <type_traits>

#include "config/CEConfigData.h"
#include "config/Crc32.h"
#include "config/ValueEncoding.h"
#include "config/XMLWriter.h"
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

template <class T>
void WritePropertyIfPresent(XMLWriter& writer, const char* name, T value, bool present) {
    if (present) WriteProperty(writer, name, value);
}

// The value text of a forced variable, in one exact allocation.
StringBase<char> EncodedValue(const ByteBuffer& value) {
    StringBase<char> text(EncodedValueSize(value.Size()), '!');
    EncodeValue(value.Data(), value.Size(), &text[0]);
    return text;
}

void WriteVariable(XMLWriter& writer, const ForcedVariable& variable) {
    writer.WriteStartElement("Variable");
    writer.WriteAttribute("URL", variable.name);
    writer.WriteAttribute("Enable", variable.enabled);
    if (variable.enabled && variable.value.Size() != 0) writer.WriteValue(EncodedValue(variable.value).CStr());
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
    XMLWriter writer(output);
    writer.WriteStartElement("CEConfig");
    WritePropertyIfPresent(writer, "IOScanMode", ioScanMode_, hasIOScanMode_);
    WritePropertyIfPresent(writer, "IOScanPowerupMode", ioScanPowerupMode_, hasIOScanPowerupMode_);
    WritePropertyIfPresent(writer, "CPUBasePeriod", cpuBasePeriod_, hasCPUBasePeriod_);
    WritePropertyIfPresent(writer, "ForcingEnabled", forcingEnabled_, hasForcingEnabled_);
    WritePropertyIfPresent(writer, "NetVarPublishingPeriod", netVarPublishingPeriod_, hasNetVarPublishingPeriod_);
    WritePropertyIfPresent(writer, "IOScanPriority", ioScanPriority_, hasIOScanPriority_);
    WritePropertyIfPresent(writer, "FaultToClear", faultToClear_, hasFaultToClear_);
    for (const UniqueObject<ForcedVariable>& variable : forcedVariables_) WriteVariable(writer, *variable.Get());
    if (hasFaultConfigurations_) {
        writer.WriteStartElement("FaultConfigurations");
        for (const ConfFault& fault : faultConfigurations_) WriteFault(writer, fault);
        writer.WriteEndElement();
    }
    WritePropertyIfPresent(writer, "NetWatchdogEnabled", netWatchdogEnabled_, hasNetWatchdogEnabled_);
    writer.WriteEndElement();
}

ByteBuffer CEConfigData::WriteToBuffer() const {
    MemBufferOutputBuffer output(0);
    WriteXml(output);
    return output.TakeBuffer();
}

HRESULT CEConfigData::GetXml(std::uint8_t** data, std::uint32_t* length) const {
    if (data == nullptr || length == nullptr) return E_POINTER;
    *data = nullptr;
    *length = 0;
    try {
        const ByteBuffer text = WriteToBuffer();
        TaskMemoryBlock block(TaskAlloc(text.Size()));
        std::memcpy(block.Get(), text.Data(), text.Size());
        *length = text.Size();
        *data = static_cast<std::uint8_t*>(block.Release());
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CEConfigData::GetXmlChecksum(std::uint32_t* checksum) const {
    if (checksum == nullptr) return E_POINTER;
    try {
        const ByteBuffer text = WriteToBuffer();
        *checksum = Crc32(text.Data(), text.Size());
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace tq::pql
