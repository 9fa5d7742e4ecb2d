// scanctl's output: aligned tables and messages for people, one JSON object per command for
// scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorvel_host.h"

namespace scanctl {

// A JSON object built field by field, in order.
class JsonObject {
public:
    JsonObject& Add(const std::string& key, const std::string& text);
    JsonObject& Add(const std::string& key, const char* text) { return Add(key, std::string(text)); }
    JsonObject& Add(const std::string& key, std::int64_t number);
    JsonObject& AddBool(const std::string& key, bool value);
    JsonObject& AddNull(const std::string& key);
    // `json` is already JSON text (an object or array).
    JsonObject& AddRaw(const std::string& key, const std::string& json);
    // Appends the fields of `other` after these.
    JsonObject& AddFields(const JsonObject& other);
    std::string Text() const { return "{" + body_ + "}"; }

private:
    void Key(const std::string& key);
    std::string body_;
};

std::string JsonString(const std::string& text);
// "[a,b,...]" of JSON texts.
std::string JsonArray(const std::vector<std::string>& items);

// A table with a header row; columns are as wide as their widest cell.
class Table {
public:
    explicit Table(std::vector<std::string> header) : header_(std::move(header)) {}
    void Row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    std::string Text() const;

private:
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

using tq::quorvel::host::HexBytes;  // "2A000000"
// "1 change", "3 changes".
std::string Counted(std::size_t n, const char* one, const char* many);

// The five fields of a fault configuration (the header's ConfFault or the document's), added to
// `json`.
template <class Fault>
JsonObject& AddFaultFields(JsonObject& json, const Fault& f) {
    return json.Add("code", static_cast<std::int64_t>(f.Code))
        .Add("level", static_cast<std::int64_t>(f.Level))
        .Add("failureThreshold", static_cast<std::int64_t>(f.FailureThreshold))
        .Add("sampleTime", static_cast<std::int64_t>(f.SampleTime))
        .Add("afterLevel", static_cast<std::int64_t>(f.AfterLevel));
}
// The text with every byte that would not show as itself escaped as \xNN: control characters,
// DEL, the byte-order mark and bytes that are not valid UTF-8. Other UTF-8 text stays.
std::string Printable(const std::string& text);

}  // namespace scanctl
