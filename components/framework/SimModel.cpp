// Map: document reading (Expat), merging, document writing (the library's XML writer),
// the store format of a controller.
#include "SimModel.h"

#include <expat.h>

#include <cstring>

#include "config/OutputBuffer.h"
#include "config/ValueEncoding.h"
#include "config/XMLWriter.h"
#include "foundation/Win32.h"

namespace tq::sim {

namespace {

// ---- Reading ----------------------------------------------------------------------------

bool ReadUnsigned(const std::string& text, std::uint32_t& value) {
    // Ten characters hold at most 9999999999, which fits 64 bits, so the sum cannot overflow
    // before the range test: "4294967295" passes, "4294967296" fails. An eleventh character fails
    // even if it is a leading zero. `value` is written only on success.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu) {
        return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

// Reads a magnitude after an optional minus; the negative side may be one larger. "-2147483648"
// gives 0x80000000, and 0u minus that is the same bits, the smallest int32. "-" leaves an empty
// text and fails.
bool ReadSigned(const std::string& text, std::int32_t& value) {
    const bool negative = !text.empty() && text[0] == '-';
    std::uint32_t magnitude = 0;
    if (!ReadUnsigned(negative ? text.substr(1) : text, magnitude)) {
        return false;
    }
    if (magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) {
        return false;
    }
    value = negative ? static_cast<std::int32_t>(0u - magnitude) : static_cast<std::int32_t>(magnitude);
    return true;
}

bool ReadBool(const std::string& text, bool& value) {
    if (text == "True" || text == "False") {
        value = text == "True";
        return true;
    }
    return false;
}

std::u16string FromUtf8(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    // The first call measures, the second converts. With explicit lengths no terminator is
    // counted, so the string holds exactly n units.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<wchar_t*>(&out[0]),
                            n);
    }
    return out;
}

// The value text of a Variable: six bits per character, offset 0x21, most significant first.
Bytes DecodeValueText(const std::string& text) {
    // `count` is the number of pending low bits and stays below 8 between characters, so a
    // character completes at most one byte. For "1!" the six-bit values are 0x10 and 0: after 12
    // bits the byte 0x40 comes out and the 4 bits left are dropped. Four characters give three
    // bytes.
    Bytes out;
    std::uint32_t bits = 0;
    std::uint32_t count = 0;
    for (char c : text) {
        bits = (bits << 6) | ((static_cast<std::uint8_t>(c) - 0x21u) & 0x3Fu);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return out;
}

// A Property under the root and one under a Fault share a tag but get different states, so that
// EndElement can tell them apart.
enum class Element { Root, Property, Variable, FaultList, Fault, FaultProperty };

// State shared by the three Expat callbacks of one parse. One `name` and one `text` are enough
// because the elements that use them accept no children. `faultFields` counts the fields of the
// open fault and so is also the index of the next one expected.
struct Reader {
    XML_Parser parser = nullptr;
    Configuration* change = nullptr;
    bool failed = false;
    std::vector<Element> stack;
    std::string name;  // Name of the open Property, URL of the open Variable
    bool enable = false;
    std::string text;
    SimFault fault;
    std::uint32_t faultFields = 0;

    // XML_FALSE ends the parse for good, and XML_Parse then reports an error. The calling handler
    // itself runs on, so it must return at once.
    void Fail() {
        failed = true;
        XML_StopParser(parser, XML_FALSE);
    }
};

// Expat passes names and values alternating, ended by a null, hence the step of two. The result
// points into the parser's memory and holds only during the callback, so callers copy what they
// keep.
const char* Attribute(const char** attributes, const char* name) {
    for (const char** a = attributes; a[0] != nullptr; a += 2) {
        if (std::strcmp(a[0], name) == 0) {
            return a[1];
        }
    }
    return nullptr;
}

// Accepts a tag only under the parent it belongs to; an unknown or misplaced tag or a missing
// required attribute fails the whole document. Values wait for EndElement, since their text has
// not arrived yet.
void XMLCALL StartElement(void* data, const char* element, const char** attributes) {
    Reader& r = *static_cast<Reader*>(data);
    const std::string tag = element;
    const Element parent = r.stack.empty() ? Element::Root : r.stack.back();
    // Drops the white space gathered between tags, which would otherwise precede the value and
    // make the number readers fail.
    r.text.clear();
    Element next;
    if (r.stack.empty()) {
        if (tag != "CEConfig") {
            return r.Fail();
        }
        next = Element::Root;
    } else if (parent == Element::Root && (tag == "Property" || tag == "Variable")) {
        const char* key = Attribute(attributes, tag == "Property" ? "Name" : "URL");
        if (key == nullptr) {
            return r.Fail();
        }
        r.name = key;
        if (tag == "Variable") {
            const char* enable = Attribute(attributes, "Enable");
            if (enable == nullptr || !ReadBool(enable, r.enable)) {
                return r.Fail();
            }
        }
        next = tag == "Property" ? Element::Property : Element::Variable;
    } else if (parent == Element::Root && tag == "FaultConfigurations") {
        // Set by the opening tag, so an empty list still counts as given and a merge then empties
        // the target's faults. A second list in the document replaces the first.
        r.change->hasFaults = true;
        r.change->faults.clear();
        next = Element::FaultList;
    } else if (parent == Element::FaultList && tag == "Fault") {
        r.fault = SimFault();
        r.faultFields = 0;
        next = Element::Fault;
    } else if (parent == Element::Fault && tag == "Property") {
        const char* key = Attribute(attributes, "Name");
        if (key == nullptr) {
            return r.Fail();
        }
        r.name = key;
        next = Element::FaultProperty;
    } else {
        return r.Fail();
    }
    r.stack.push_back(next);
}

bool ApplyProperty(Reader& r) {
    Configuration& c = *r.change;
    const std::string& n = r.name;
    std::uint32_t u = 0;
    std::int32_t s = 0;
    bool b = false;
    // The names are grouped by value type because the conditional below must yield a reference to
    // one Setting type for Set to reach the member itself. A name added to this test needs its own
    // branch there too, or it would land in the last one.
    if (n == "IOScanMode" || n == "IOScanPowerupMode" || n == "CPUBasePeriod" || n == "NetVarPublishingPeriod") {
        if (!ReadUnsigned(r.text, u)) {
            return false;
        }
        (n == "IOScanMode"          ? c.ioScanMode
         : n == "IOScanPowerupMode" ? c.ioScanPowerupMode
         : n == "CPUBasePeriod"     ? c.cpuBasePeriod
                                    : c.netVarPublishingPeriod)
            .Set(u);
        return true;
    }
    if (n == "IOScanPriority" || n == "FaultToClear") {
        if (!ReadSigned(r.text, s)) {
            return false;
        }
        (n == "IOScanPriority" ? c.ioScanPriority : c.faultToClear).Set(s);
        return true;
    }
    if (n == "ForcingEnabled" || n == "NetWatchdogEnabled") {
        if (!ReadBool(r.text, b)) {
            return false;
        }
        (n == "ForcingEnabled" ? c.forcingEnabled : c.netWatchdogEnabled).Set(b);
        return true;
    }
    return false;
}

bool ApplyFaultProperty(Reader& r) {
    // The position in this table is the case number in the switch below. A fault that starts with
    // Level fails at index 0, where Code is expected; a sixth field fails on the index test, which
    // must come before the table is read.
    static const char* const Names[] = {"Code", "Level", "FailureThreshold", "SampleTime", "AfterLevel"};
    const std::uint32_t index = r.faultFields;
    if (index >= 5 || r.name != Names[index]) {
        return false;  // the five properties come once each, in their order
    }
    r.faultFields++;
    SimFault& f = r.fault;
    switch (index) {
    case 0: return ReadSigned(r.text, f.code);
    case 1: return ReadSigned(r.text, f.level);
    case 2: return ReadUnsigned(r.text, f.failureThreshold);
    case 3: return ReadUnsigned(r.text, f.sampleTime);
    default: return ReadSigned(r.text, f.afterLevel);
    }
}

void XMLCALL EndElement(void* data, const char*) {
    Reader& r = *static_cast<Reader*>(data);
    const Element closing = r.stack.back();
    r.stack.pop_back();
    bool ok = true;
    switch (closing) {
    case Element::Property: ok = ApplyProperty(r); break;
    case Element::FaultProperty: ok = ApplyFaultProperty(r); break;
    case Element::Variable: {
        SimVariable v;
        v.name = FromUtf8(r.name);
        v.enabled = r.enable;
        v.value = DecodeValueText(r.text);
        ok = !v.name.empty();
        r.change->variables.push_back(std::move(v));
        break;
    }
    // ApplyFaultProperty advances the count only in order and never past 5, so 5 means that no
    // field is missing.
    case Element::Fault:
        ok = r.faultFields == 5;
        r.change->faults.push_back(r.fault);
        break;
    default: break;
    }
    r.text.clear();
    if (!ok) {
        r.Fail();
    }
}

// Expat may deliver one text in several pieces, for instance around an entity or a line break, so
// they are joined until the element ends.
void XMLCALL CharacterData(void* data, const char* text, int length) {
    Reader& r = *static_cast<Reader*>(data);
    r.text.append(text, static_cast<std::size_t>(length));
}

// ---- Writing ----------------------------------------------------------------------------

void WriteProperty(pql::XMLWriter& w, const char* name, std::uint32_t value) {
    w.WriteStartElement("Property");
    w.WriteAttribute("Name", name);
    w.WriteValue(value, 10u);
    w.WriteEndElement();
}

// Without this overload an int32 argument would convert equally well to uint32 and to bool, and
// the call would be ambiguous.
void WriteProperty(pql::XMLWriter& w, const char* name, std::int32_t value) {
    w.WriteStartElement("Property");
    w.WriteAttribute("Name", name);
    w.WriteValue(value, 10u);
    w.WriteEndElement();
}

void WriteProperty(pql::XMLWriter& w, const char* name, bool value) {
    w.WriteStartElement("Property");
    w.WriteAttribute("Name", name);
    w.WriteValue(value);
    w.WriteEndElement();
}

// ---- Store format -----------------------------------------------------------------------

struct Out {
    // Items carry no tag or type, so In must read them in the same sequence. Numbers are four
    // bytes, lowest first, whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
    Bytes bytes;
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    void Blob(const Bytes& b) {
        U32(static_cast<std::uint32_t>(b.size()));
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    // The count is in UTF-16 units, not bytes: "AB" becomes 02 00 00 00 41 00 42 00.
    void Text(const std::u16string& t) {
        U32(static_cast<std::uint32_t>(t.size()));
        for (char16_t c : t) {
            bytes.push_back(static_cast<std::uint8_t>(c));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
    }
    template <typename T>
    void Opt(const Setting<T>& s) {
        // An absent setting takes its eight bytes too, so the items after it keep their places.
        U32(s.present ? 1u : 0u);
        U32(static_cast<std::uint32_t>(s.value));
    }
    void Variables(const std::vector<SimVariable>& list) {
        U32(static_cast<std::uint32_t>(list.size()));
        for (const SimVariable& v : list) {
            Text(v.name);
            U32(v.enabled ? 1u : 0u);
            Blob(v.value);
        }
    }
};

// Reads what Out wrote. `ok` turns false at the first failure and is not set back, so callers may
// read on and test it once at the end. `pos` never passes the end of the bytes, which the
// subtractions below rely on.
struct In {
    const Bytes& bytes;
    std::size_t pos = 0;
    bool ok = true;
    std::uint32_t U32() {
        if (bytes.size() - pos < 4) {
            ok = false;
            pos = bytes.size();
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<std::uint32_t>(bytes[pos++]) << (8 * i);
        }
        return v;
    }
    // A count of items each taking at least `itemSize` bytes; a count beyond the rest fails.
    std::uint32_t Count(std::size_t itemSize) {
        const std::uint32_t n = U32();
        // Dividing the rest avoids a product that could overflow. With 100 bytes left and items of
        // 20, a count of 5 passes and 6 fails; the 0 returned then keeps the caller's loop from
        // running.
        if (n > (bytes.size() - pos) / itemSize) {
            ok = false;
            return 0;
        }
        return n;
    }
    Bytes Blob() {
        const std::uint32_t n = Count(1);
        Bytes b(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return b;
    }
    std::u16string Text() {
        const std::uint32_t n = Count(2);
        std::u16string t;
        for (std::uint32_t i = 0; i < n; ++i, pos += 2) {
            t.push_back(static_cast<char16_t>(bytes[pos] | (bytes[pos + 1] << 8)));
        }
        return t;
    }
    template <typename T>
    void Opt(Setting<T>& s) {
        s.present = U32() != 0;
        s.value = static_cast<T>(U32());
    }
    void Variables(std::vector<SimVariable>& list) {
        // Twelve bytes are the least a variable takes: name length, enabled flag and value length,
        // four each. Longer names or values can still run out of bytes, so the loop tests `ok` as
        // well.
        const std::uint32_t n = Count(12);
        for (std::uint32_t i = 0; i < n && ok; ++i) {
            SimVariable v;
            v.name = Text();
            v.enabled = U32() != 0;
            v.value = Blob();
            list.push_back(std::move(v));
        }
    }
};

constexpr std::uint32_t StoreMagic = 0x4D495351u;  // "QSIM"
// Compared for equality when reading, so a change of the layout needs a new number, and files with
// the old one are then refused.
constexpr std::uint32_t StoreVersion = 1;

}  // namespace

// Adds to `change` as elements open and close, without clearing it first; after false it may hold
// part of the document. XML_TRUE marks the text as complete, so a document that breaks off before
// its last end tag fails.
bool ParseDocument(const Bytes& text, Configuration& change) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) {
        return false;
    }
    Reader reader;
    reader.parser = parser;
    reader.change = &change;
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, StartElement, EndElement);
    XML_SetCharacterDataHandler(parser, CharacterData);
    // An empty vector may have a null data pointer. The empty text passed instead has no root
    // element, so it fails to parse.
    const char* data = text.empty() ? "" : reinterpret_cast<const char*>(text.data());
    const bool parsed = XML_Parse(parser, data, static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed && !reader.failed;
}

// Compares by the linguistic rules of the user's locale, not by code points. A failed comparison
// returns 0, not CSTR_EQUAL, and so counts as different names.
bool SameName(const std::u16string& a, const std::u16string& b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, reinterpret_cast<const wchar_t*>(a.data()),
                          static_cast<int>(a.size()), reinterpret_cast<const wchar_t*>(b.data()),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

// Settings absent from the change keep the target's value. A given fault list replaces the
// target's as a whole, while variables are merged one by one by name.
void MergeConfiguration(const Configuration& change, Configuration& target) {
    auto take = [](const auto& from, auto& to) {
        if (from.present) {
            to = from;
        }
    };
    take(change.ioScanMode, target.ioScanMode);
    take(change.ioScanPowerupMode, target.ioScanPowerupMode);
    take(change.cpuBasePeriod, target.cpuBasePeriod);
    take(change.forcingEnabled, target.forcingEnabled);
    take(change.netVarPublishingPeriod, target.netVarPublishingPeriod);
    take(change.ioScanPriority, target.ioScanPriority);
    take(change.faultToClear, target.faultToClear);
    take(change.netWatchdogEnabled, target.netWatchdogEnabled);
    if (change.hasFaults) {
        target.hasFaults = true;
        target.faults = change.faults;
    }
    // With A and B in the target, a change carrying "a" and "C" gives a, B, C: the match takes
    // over the change's spelling, flag and value but keeps its position, and the new one goes to
    // the end. If the change names a variable twice, the second finds the first and wins.
    for (const SimVariable& v : change.variables) {
        bool replaced = false;
        for (SimVariable& existing : target.variables) {
            if (SameName(existing.name, v.name)) {
                existing = v;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            target.variables.push_back(v);
        }
    }
}

Bytes WriteDocument(const Configuration& c) {
    pql::MemBufferOutputBuffer output(0);
    {
        // The writer's scope closes before the buffer is taken, so whatever its destructor does to
        // the output is done by then.
        pql::XMLWriter w(output);
        w.WriteStartElement("CEConfig");
        if (c.ioScanMode.present) WriteProperty(w, "IOScanMode", c.ioScanMode.value);
        if (c.ioScanPowerupMode.present) WriteProperty(w, "IOScanPowerupMode", c.ioScanPowerupMode.value);
        if (c.cpuBasePeriod.present) WriteProperty(w, "CPUBasePeriod", c.cpuBasePeriod.value);
        if (c.forcingEnabled.present) WriteProperty(w, "ForcingEnabled", c.forcingEnabled.value);
        if (c.netVarPublishingPeriod.present)
            WriteProperty(w, "NetVarPublishingPeriod", c.netVarPublishingPeriod.value);
        if (c.ioScanPriority.present) WriteProperty(w, "IOScanPriority", c.ioScanPriority.value);
        if (c.faultToClear.present) WriteProperty(w, "FaultToClear", c.faultToClear.value);
        for (const SimVariable& v : c.variables) {
            w.WriteStartElement("Variable");
            w.WriteAttribute("URL", pql::StringBase<pql::wchar>(reinterpret_cast<const pql::wchar*>(v.name.data()),
                                                                static_cast<std::uint32_t>(v.name.size())));
            w.WriteAttribute("Enable", v.enabled);
            // A disabled variable is written without its value, so a document does not carry
            // everything the configuration holds; the store format does.
            if (v.enabled && !v.value.empty()) {
                std::string text(pql::EncodedValueSize(static_cast<std::uint32_t>(v.value.size())), '\0');
                pql::EncodeValue(v.value.data(), static_cast<std::uint32_t>(v.value.size()), &text[0]);
                w.WriteValue(text.c_str());
            }
            w.WriteEndElement();
        }
        // An empty list is still written as an empty element, because the reader treats it
        // differently from a missing one.
        if (c.hasFaults) {
            w.WriteStartElement("FaultConfigurations");
            for (const SimFault& f : c.faults) {
                w.WriteStartElement("Fault");
                // ApplyFaultProperty accepts the fields only in this order.
                WriteProperty(w, "Code", f.code);
                WriteProperty(w, "Level", f.level);
                WriteProperty(w, "FailureThreshold", f.failureThreshold);
                WriteProperty(w, "SampleTime", f.sampleTime);
                WriteProperty(w, "AfterLevel", f.afterLevel);
                w.WriteEndElement();
            }
            w.WriteEndElement();
        }
        if (c.netWatchdogEnabled.present) WriteProperty(w, "NetWatchdogEnabled", c.netWatchdogEnabled.value);
        w.WriteEndElement();
    }
    const pql::ByteBuffer buffer = output.TakeBuffer();
    return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
}

// The layout is positional: a field added, removed or moved here needs the same step in
// DeserializeController and a new StoreVersion.
Bytes SerializeController(const Controller& k) {
    Out o;
    o.U32(StoreMagic);
    o.U32(StoreVersion);
    const Configuration& c = k.configuration;
    o.Opt(c.ioScanMode);
    o.Opt(c.ioScanPowerupMode);
    o.Opt(c.cpuBasePeriod);
    o.Opt(c.forcingEnabled);
    o.Opt(c.netVarPublishingPeriod);
    o.Opt(c.ioScanPriority);
    o.Opt(c.faultToClear);
    o.Opt(c.netWatchdogEnabled);
    o.Variables(c.variables);
    // The flag is stored beside the count because a count of 0 alone could not tell an empty list
    // from none.
    o.U32(c.hasFaults ? 1u : 0u);
    o.U32(static_cast<std::uint32_t>(c.faults.size()));
    for (const SimFault& f : c.faults) {
        o.U32(static_cast<std::uint32_t>(f.code));
        o.U32(static_cast<std::uint32_t>(f.level));
        o.U32(f.failureThreshold);
        o.U32(f.sampleTime);
        o.U32(static_cast<std::uint32_t>(f.afterLevel));
    }
    o.U32(static_cast<std::uint32_t>(k.deployed.size()));
    for (const DeployedAssembly& d : k.deployed) {
        o.Text(d.name);
        o.Text(d.deployedText);
        o.Blob(d.typeId);
        o.Blob(d.data);
    }
    o.U32(k.revision);
    o.U32(k.locked ? 1u : 0u);
    o.Blob(k.lockHolder);
    o.U32(static_cast<std::uint32_t>(k.scanMode));
    o.U32(k.forcingEnabled ? 1u : 0u);
    o.Variables(k.forced);
    o.U32(static_cast<std::uint32_t>(k.faults.size()));
    for (std::int32_t code : k.faults) {
        o.U32(static_cast<std::uint32_t>(code));
    }
    o.U32(k.publishedUpdates);
    o.U32(StoreMagic);  // end mark: a truncated file does not read as a shorter controller
    return o.bytes;
}

// Fills a local controller and moves it to `k` only after the last check, so `k` is unchanged on
// false. Failed reads in between yield zeros or empty items, which are thrown away with it.
bool DeserializeController(const Bytes& bytes, Controller& k) {
    In in{bytes};
    if (in.U32() != StoreMagic || in.U32() != StoreVersion) {
        return false;
    }
    Controller r;
    Configuration& c = r.configuration;
    in.Opt(c.ioScanMode);
    in.Opt(c.ioScanPowerupMode);
    in.Opt(c.cpuBasePeriod);
    in.Opt(c.forcingEnabled);
    in.Opt(c.netVarPublishingPeriod);
    in.Opt(c.ioScanPriority);
    in.Opt(c.faultToClear);
    in.Opt(c.netWatchdogEnabled);
    in.Variables(c.variables);
    c.hasFaults = in.U32() != 0;
    // A fault is five numbers of four bytes. Count has made sure that all 20 bytes of each are
    // there, so the loop needs no test of `ok`.
    const std::uint32_t faults = in.Count(20);
    for (std::uint32_t i = 0; i < faults; ++i) {
        SimFault f;
        f.code = static_cast<std::int32_t>(in.U32());
        f.level = static_cast<std::int32_t>(in.U32());
        f.failureThreshold = in.U32();
        f.sampleTime = in.U32();
        f.afterLevel = static_cast<std::int32_t>(in.U32());
        c.faults.push_back(f);
    }
    // An assembly takes at least its four lengths, 16 bytes. Its texts and blobs vary in size, so
    // the count alone does not prove that they fit, and the loop stops at the first failure.
    const std::uint32_t deployed = in.Count(16);
    for (std::uint32_t i = 0; i < deployed && in.ok; ++i) {
        DeployedAssembly d;
        d.name = in.Text();
        d.deployedText = in.Text();
        d.typeId = in.Blob();
        d.data = in.Blob();
        r.deployed.push_back(std::move(d));
    }
    r.revision = in.U32();
    r.locked = in.U32() != 0;
    r.lockHolder = in.Blob();
    r.scanMode = static_cast<std::int32_t>(in.U32());
    r.forcingEnabled = in.U32() != 0;
    in.Variables(r.forced);
    const std::uint32_t present = in.Count(4);
    for (std::uint32_t i = 0; i < present; ++i) {
        r.faults.push_back(static_cast<std::int32_t>(in.U32()));
    }
    r.publishedUpdates = in.U32();
    // The end mark must be read first, since that moves `pos`; only then does the position show
    // whether bytes follow it. A file with anything after the mark is refused.
    if (in.U32() != StoreMagic || !in.ok || in.pos != bytes.size()) {
        return false;
    }
    k = std::move(r);
    return true;
}

}  // namespace tq::sim
