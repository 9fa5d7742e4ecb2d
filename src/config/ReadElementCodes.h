// The codes that the reader gives the elements of a CEConfig text (ReadXml.cpp) and that its
// findings are made from (ReadChecks.cpp): one code per element, by the element around it, its
// name and, for a Property, its Name attribute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "config/DocumentSettings.h"

namespace tq::pql::read {

enum ElementCode : std::int32_t {
    Skipped = -1,  // an element the start step does not recognise, or one inside it
    DocumentLevel = 0,
    CEConfigElement = 2,
    FaultElement = 3,
    VariableElement = 8,
    CodeValue = 13,
    LevelValue = 14,
    FailureThresholdValue = 15,
    SampleTimeValue = 16,
    AfterLevelValue = 17,
    FaultConfigurationsElement = 18,
// The Property elements of the document's settings: IOScanModeValue and so on.
#define QV_SETTING_CODE(Name, Type, Code, ...) Name##Value = Code,
    QV_DOCUMENT_SETTINGS(QV_SETTING_CODE)
#undef QV_SETTING_CODE
};

// Elements whose character data is collected. Every code is listed, so that a setting given a
// code that is already taken does not compile.
inline bool IsValueCode(std::int32_t code) {
    switch (code) {
#define QV_SETTING_CASE(Name, ...) case Name##Value:
        QV_DOCUMENT_SETTINGS(QV_SETTING_CASE)
#undef QV_SETTING_CASE
    case VariableElement:
    case CodeValue:
    case LevelValue:
    case FailureThresholdValue:
    case SampleTimeValue:
    case AfterLevelValue: return true;
    case Skipped:
    case DocumentLevel:
    case CEConfigElement:
    case FaultElement:
    case FaultConfigurationsElement:
    default: return false;
    }
}

struct NamedCode {
    const char* name;
    std::int32_t code;
};

inline constexpr NamedCode DocumentProperties[] = {
#define QV_SETTING_NAME(Name, ...) {#Name, Name##Value},
    QV_DOCUMENT_SETTINGS(QV_SETTING_NAME)
#undef QV_SETTING_NAME
};

inline constexpr NamedCode FaultProperties[] = {
    {"Code", CodeValue},
    {"Level", LevelValue},
    {"FailureThreshold", FailureThresholdValue},
    {"SampleTime", SampleTimeValue},
    {"AfterLevel", AfterLevelValue},
};

// Compared inline: the texts are short names, and a call of the runtime's strcmp costs more than
// the comparison.
inline bool Equal(const char* a, const char* b) {
    for (; *a == *b; ++a, ++b) {
        if (*a == '\0') return true;
    }
    return false;
}

// The code that a Property element selects with its first attribute, which must be Name.
template <std::size_t N>
std::int32_t PropertyCode(const char** attributes, const NamedCode (&table)[N]) {
    if (attributes[0] == nullptr || !Equal(attributes[0], "Name")) return Skipped;
    for (const NamedCode& entry : table) {
        if (Equal(attributes[1], entry.name)) return entry.code;
    }
    return Skipped;
}

// The fault field of a code, as its index in FaultProperties, or -1.
inline int FaultFieldIndex(std::int32_t code) {
    return code >= CodeValue && code <= AfterLevelValue ? static_cast<int>(code - CodeValue) : -1;
}
inline constexpr std::size_t FaultFieldCount = sizeof FaultProperties / sizeof FaultProperties[0];
static_assert(FaultFieldCount == AfterLevelValue - CodeValue + 1, "the fault fields' codes follow each other");

// The attributes of a Variable that the reader takes: exactly URL and Enable, in this order.
inline bool ExactVariableAttributes(const char** attributes) {
    return attributes[0] != nullptr && Equal(attributes[0], "URL") && attributes[2] != nullptr &&
           Equal(attributes[2], "Enable") && attributes[4] == nullptr;
}

}  // namespace tq::pql::read
