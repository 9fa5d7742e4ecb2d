// The document commands: a CEConfig document read through the library's own reader and
// written through its writer (linked into scanctl), and the target's document fetched.
#include <windows.h>

#include "Commands.h"
#include "Framework.h"
#include "Modules.h"
#include "ScanCtl.h"

namespace scanctl {

namespace {

// These commands check, show, checksum and fetch CEConfig documents. Each Prepare function
// validates its arguments at once and returns a closure that does the work later and fills a
// Report with text and JSON side by side. Commands that take an existing file load its bytes
// during preparation and parse them when the closure runs. Parsing for show and checksum goes
// through ReadDocument, which turns a refusal into an error with a position by running the
// checker, while doc check runs the checker directly. Fetch goes the other way and writes the
// target's bytes to the file.
void ExpectFile(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw UsageError("missing argument FILE");
    if (arguments.size() > 1) throw UsageError("unexpected argument '" + arguments[1] + "'");
}

// Holds the fields that both kinds of refusal with a position share; the caller adds wellFormed.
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

// Every setting the document holds, in the order of the document's table of settings.
void ShowSettings(const Document& document, Report& report) {
    Table table({"Setting", "Value"});
    JsonObject json;
    for (const tq::quorvel::host::DocumentSetting& setting : document.Settings()) {
        if (setting.flag) {
            table.Row({setting.name, setting.value != 0 ? "True" : "False"});
            json.AddBool(setting.name, setting.value != 0);
        } else {
            table.Row({setting.name, std::to_string(setting.value)});
            json.Add(setting.name, setting.value);
        }
    }
    report.text += "Settings:\n" + table.Text();
    report.json.AddRaw("settings", json.Text());
}

// The value's bytes in hexadecimal (as force prints them), and as the document writes them.
void ShowVariables(const Document& document, Report& report) {
    Table table({"Variable", "Enabled", "Value", "In the document"});
    std::vector<std::string> items;
    for (const tq::quorvel::host::DocumentVariable& v : document.Variables()) {
        const std::string& name = v.url;
        const std::string value = HexBytes(v.value.data(), static_cast<std::uint32_t>(v.value.size()));
        const std::string& text = v.text;
        table.Row({name, v.enabled ? "True" : "False", value, text});
        items.push_back(
            JsonObject().Add("url", name).AddBool("enabled", v.enabled).Add("value", value).Add("text", text).Text());
    }
    report.text += "\nForced variables:\n" + (items.empty() ? std::string("(none)\n") : table.Text());
    report.json.AddRaw("variables", JsonArray(items));
}

void ShowFaults(const Document& document, Report& report) {
    std::vector<ConfFault> faults;
    const bool present = document.Faults(faults);
    Table table({"Code", "Level", "Threshold", "SampleTime", "AfterLevel"});
    std::vector<std::string> items;
    for (const ConfFault& f : faults) {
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
        Document document;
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
    FileHandle file = OwnFile(CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw UsageError("cannot write '" + path + "' (" + SystemError(GetLastError()) + ")");
    DWORD written = 0;
    const bool ok =
        bytes.empty() || (WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                          written == bytes.size());
    const DWORD error = ok ? 0 : GetLastError();
    file.reset();  // closed before the file is reported
    if (!ok) throw UsageError("cannot write '" + path + "' (" + SystemError(error) + "): the file is incomplete");
}

DocumentCheck ReadDocument(const std::string& path, const std::vector<std::uint8_t>& bytes, Document& document) {
    DocumentCheck check = document.Read(bytes);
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
        Document document;
        const DocumentCheck check = document.Read(bytes);
        if (!check.wellFormed || !check.reads) throw Refusal(path, check);
        ReportCheck(path, check, strict, report);
    };
}

Prepared PrepareDocShow(const std::vector<std::string>& arguments) {
    return OnDocument(arguments, [](const std::string& path, const Document& document, Report& report) {
        report.json.Add("file", path);
        ShowSettings(document, report);
        ShowVariables(document, report);
        ShowFaults(document, report);
    });
}

Prepared PrepareDocChecksum(const std::vector<std::string>& arguments) {
    return OnDocument(arguments, [](const std::string& path, const Document& document, Report& report) {
        std::uint32_t checksum = 0;
        if (!document.Checksum(checksum)) throw ToolError("cannot write " + path + " as a document");
        report.text = std::to_string(checksum) + "\n";
        report.json.Add("file", path).Add("checksum", static_cast<std::int64_t>(checksum));
    });
}

Prepared PrepareDocFetch(const std::vector<std::string>& arguments) {
    ExpectFile(arguments);
    const std::string path = arguments[0];
    return [path](Context& context, Report& report) {
        // The fetch comes before the file is opened, so an error thrown by it leaves an existing
        // file untouched. The bytes are stored as received, without being parsed.
        const std::vector<std::uint8_t> bytes = FetchConfigurationData(Utf16(context.target));
        WriteFileBytes(path, bytes);
        report.text = "Configuration of " + context.target + " written to " + path + " (" +
                      std::to_string(bytes.size()) + " bytes).\n";
        report.json.Add("file", path).Add("bytes", static_cast<std::int64_t>(bytes.size()));
    };
}

}  // namespace scanctl
