// The document commands: a CEConfig document read through the library's own reader and
// written through its writer (linked into scanctl), and the target's document fetched.
#include <windows.h>

#include "Commands.h"
#include "DocumentCheck.h"
#include "Framework.h"
#include "Modules.h"
#include "ScanCtl.h"
#include "osdep/UniqueHandle.h"
#include "config/CEConfigData.h"
#include "config/DocumentSettings.h"
#include "config/ValueEncoding.h"

namespace scanctl {

namespace {

using tq::pql::CEConfigData;

void ExpectFile(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw UsageError("missing argument FILE");
    if (arguments.size() > 1) throw UsageError("unexpected argument '" + arguments[1] + "'");
}

JsonObject Position(const std::string& path, unsigned long line, unsigned long column, const std::string& reason) {
    JsonObject fields;
    fields.Add("file", path)
        .Add("line", static_cast<std::int64_t>(line))
        .Add("column", static_cast<std::int64_t>(column))
        .Add("reason", reason);
    return fields;
}

// Why the library's reader does not read the document: where it is not well-formed, or the
// first thing that the reader refuses.
DetailedError Refusal(const std::string& path, const DocumentCheck& check) {
    if (!check.wellFormed) {
        const Finding& fault = check.fault;
        const std::string reason = "not well-formed (" + fault.text + ")";
        return DetailedError(
            path + ":" + std::to_string(fault.line) + ":" + std::to_string(fault.column) + ": " + reason,
            Position(path, fault.line, fault.column, reason).AddBool("wellFormed", false));
    }
    if (check.firstRefusal) {
        const Finding& finding = *check.firstRefusal;
        const std::string& reason = finding.text;
        // A check that stopped there has not seen whether the rest is well-formed.
        JsonObject fields = Position(path, finding.line, finding.column, reason);
        if (check.toTheEnd) {
            fields.AddBool("wellFormed", true);
        } else {
            fields.AddNull("wellFormed");
        }
        return DetailedError(path + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " +
                                 reason + (check.toTheEnd ? "" : " (the rest is not checked)"),
                             fields);
    }
    JsonObject fields;
    fields.Add("file", path).Add("reason", "the library's reader refuses it").AddBool("wellFormed", true);
    return DetailedError(path + ": well-formed, but the library's reader refuses it", fields);
}

void AddValue(Table& table, JsonObject& json, const char* name, bool value) {
    table.Row({name, value ? "True" : "False"});
    json.AddBool(name, value);
}

template <class T>
void AddValue(Table& table, JsonObject& json, const char* name, T value) {
    table.Row({name, std::to_string(value)});
    json.Add(name, static_cast<std::int64_t>(value));
}

// A row for the setting when the document holds it.
template <class T>
void AddSetting(Table& table, JsonObject& json, const char* name, const CEConfigData& document,
                HRESULT (CEConfigData::*getter)(T*) const) {
    T value{};
    if ((document.*getter)(&value) == S_OK) AddValue(table, json, name, value);
}

// Every setting the document holds, in the order of the document's table of settings.
void ShowSettings(const CEConfigData& document, Report& report) {
    Table table({"Setting", "Value"});
    JsonObject json;
#define QV_SHOW_SETTING(Name, Type, Code, Reading, Place, Getter, ...) \
    AddSetting<Type>(table, json, #Name, document, &CEConfigData::Getter);
    QV_DOCUMENT_SETTINGS(QV_SHOW_SETTING)
#undef QV_SHOW_SETTING
    report.text += "Settings:\n" + table.Text();
    report.json.AddRaw("settings", json.Text());
}

// The value's bytes in hexadecimal (as force prints them), and as the document writes them.
void ShowVariables(const CEConfigData& document, Report& report) {
    Table table({"Variable", "Enabled", "Value", "In the document"});
    std::vector<std::string> items;
    for (std::uint32_t i = 0; i < document.ForcedVariableCount(); ++i) {
        const tq::pql::ForcedVariable& v = document.ForcedVariableAt(i);
        const std::string name = Utf8(std::u16string(reinterpret_cast<const char16_t*>(v.name.CStr()), v.name.Size()));
        const std::string value = HexBytes(v.value.Data(), v.value.Size());
        std::string text(tq::pql::EncodedValueSize(v.value.Size()), '\0');
        if (!text.empty()) tq::pql::EncodeValue(v.value.Data(), v.value.Size(), &text[0]);
        table.Row({name, v.enabled ? "True" : "False", value, text});
        items.push_back(
            JsonObject().Add("url", name).AddBool("enabled", v.enabled).Add("value", value).Add("text", text).Text());
    }
    report.text += "\nForced variables:\n" + (items.empty() ? std::string("(none)\n") : table.Text());
    report.json.AddRaw("variables", JsonArray(items));
}

void ShowFaults(const CEConfigData& document, Report& report) {
    tq::pql::ConfFaultList faults;
    const bool present = document.GetFaultConfigurations(&faults) == S_OK;
    Table table({"Code", "Level", "Threshold", "SampleTime", "AfterLevel"});
    std::vector<std::string> items;
    for (const tq::pql::ConfFault& f : faults) {
        table.Row({std::to_string(f.Code), std::to_string(f.Level), std::to_string(f.FailureThreshold),
                   std::to_string(f.SampleTime), std::to_string(f.AfterLevel)});
        JsonObject json;
        items.push_back(AddFaultFields(json, f).Text());
    }
    report.text += "\nFault configurations:\n";
    report.text += !present ? "(no list)\n" : items.empty() ? "(empty list)\n" : table.Text();
    if (present) {
        report.json.AddRaw("faults", JsonArray(items));
    } else {
        report.json.AddNull("faults");
    }
}

// A command on the document in the file FILE, read when the command runs: `step` reports on it.
template <class Step>
Prepared OnDocument(const std::vector<std::string>& arguments, Step step) {
    ExpectFile(arguments);
    const std::string path = arguments[0];
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    return [path, bytes, step](Context&, Report& report) {
        CEConfigData document;
        ReadDocument(path, bytes, document);
        step(path, document, report);
    };
}

// A document that the reader reads: what it ignores or reads as something else, listed with
// --strict (the first MaxFindings, then the count of the rest) and counted without.
void ReportCheck(const std::string& path, const DocumentCheck& check, bool strict, Report& report) {
    std::vector<std::string> items;
    for (const Finding& finding : check.findings) {
        if (strict) {
            report.text += path + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " +
                           finding.text + "\n";
        }
        items.push_back(JsonObject()
                            .Add("line", static_cast<std::int64_t>(finding.line))
                            .Add("column", static_cast<std::int64_t>(finding.column))
                            .Add("text", finding.text)
                            .Text());
    }
    if (strict && check.moreFindings > 0) {
        report.text += path + ": ... and " + std::to_string(check.moreFindings) + " more (the first " +
                       std::to_string(check.findings.size()) + " are listed)\n";
    }
    const std::uint64_t n = check.findings.size() + check.moreFindings;
    report.text += path + ": well-formed, and the library's reader reads it";
    if (n == 0) {
        report.text += "; nothing that it ignores or reads as something else.\n";
    } else {
        report.text += "; " + std::to_string(n) + (n == 1 ? " thing" : " things") +
                       " that it ignores or reads as something else" +
                       (strict ? " (above).\n" : ": doc check --strict lists them.\n");
    }
    report.json.Add("file", path).AddBool("wellFormed", true).AddBool("reads", true).AddBool("strict", strict);
    report.json.AddRaw("findings", JsonArray(items));
    report.json.Add("moreFindings", static_cast<std::int64_t>(check.moreFindings));
    if (strict && n > 0) report.exitCode = ExitFailure;
}

}  // namespace

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::u16string wide = Utf16(path);
    tq::pql::osdep::UniqueHandle file =
        tq::pql::osdep::FromCreate(CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_WRITE, 0,
                                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw UsageError("cannot write '" + path + "' (" + SystemError(GetLastError()) + ")");
    DWORD written = 0;
    const bool ok =
        bytes.empty() || (WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                          written == bytes.size());
    const DWORD error = ok ? 0 : GetLastError();
    file.Reset();  // closed before the file is reported
    if (!ok) throw UsageError("cannot write '" + path + "' (" + SystemError(error) + "): the file is incomplete");
}

DocumentCheck ReadDocument(const std::string& path, const std::vector<std::uint8_t>& bytes, CEConfigData& document) {
    DocumentCheck check = ReadChecked(bytes, document);
    if (!check.reads) throw Refusal(path, check);
    return check;
}

Prepared PrepareDocCheck(const std::vector<std::string>& arguments) {
    std::vector<std::string> rest;
    bool strict = false;
    for (const std::string& word : arguments) {
        if (word == "--strict") {
            strict = true;
        } else {
            rest.push_back(word);
        }
    }
    ExpectFile(rest);
    const std::string path = rest[0];
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    return [path, bytes, strict](Context&, Report& report) {
        const DocumentCheck check = CheckDocument(bytes);
        if (!check.wellFormed || !check.reads) throw Refusal(path, check);
        ReportCheck(path, check, strict, report);
    };
}

Prepared PrepareDocShow(const std::vector<std::string>& arguments) {
    return OnDocument(arguments, [](const std::string& path, const CEConfigData& document, Report& report) {
        report.json.Add("file", path);
        ShowSettings(document, report);
        ShowVariables(document, report);
        ShowFaults(document, report);
    });
}

Prepared PrepareDocChecksum(const std::vector<std::string>& arguments) {
    return OnDocument(arguments, [](const std::string& path, const CEConfigData& document, Report& report) {
        std::uint32_t checksum = 0;
        if (document.GetXmlChecksum(&checksum) != S_OK) throw ToolError("cannot write " + path + " as a document");
        report.text = std::to_string(checksum) + "\n";
        report.json.Add("file", path).Add("checksum", static_cast<std::int64_t>(checksum));
    });
}

Prepared PrepareDocFetch(const std::vector<std::string>& arguments) {
    ExpectFile(arguments);
    const std::string path = arguments[0];
    return [path](Context& context, Report& report) {
        const std::vector<std::uint8_t> bytes = FetchConfigurationData(Utf16(context.target));
        WriteFileBytes(path, bytes);
        report.text = "Configuration of " + context.target + " written to " + path + " (" +
                      std::to_string(bytes.size()) + " bytes).\n";
        report.json.Add("file", path).Add("bytes", static_cast<std::int64_t>(bytes.size()));
    };
}

}  // namespace scanctl
