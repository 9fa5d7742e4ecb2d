// The scalar settings of a CEConfig document: one table, one row per setting, in the order in
// which the writer writes them. CEConfigData's members, getters and setters, the reader's
// Property names and conversions, the writer's Property elements and the tools' displays of a
// document all follow from it, so that a new setting is one row here.
//
// QV_DOCUMENT_SETTINGS(X) expands X(Name, Type, Code, Reading, Place, Getter, Setter) per row:
//   Name     the setting, spelt as the Name attribute of its Property element
//   Type     std::uint32_t (written as unsigned decimal), std::int32_t (signed decimal) or bool
//            ("True" or "False")
//   Code     the element code that the reader pushes for the setting's Property element (a
//            code that is already taken does not compile)
//   Reading  how the reader converts the element's text: Unsigned (a minus sign negates modulo
//            2 to the 32nd power, so a signed setting read this way keeps its 32 bits), Signed
//            (the result must fit a signed 32-bit integer) or Flag (True in any letter case)
//   Place    where the writer puts the element: BeforeVariables (ahead of the forced
//            variables, in table order) or AfterFaults (behind the fault configurations)
//   Getter   CEConfigData's getter of the setting
//   Setter   Setter(name) for CEConfigData's setter, or NoSetter when only the reader sets it
#pragma once

#include <cstdint>
#include <type_traits>

#define QV_DOCUMENT_SETTINGS(X)                                                                                  \
    X(IOScanMode, std::uint32_t, 4, Unsigned, BeforeVariables, GetEngineMode, Setter(SetEngineMode))             \
    X(IOScanPowerupMode, std::uint32_t, 5, Unsigned, BeforeVariables, GetIOScanPowerupMode, NoSetter)            \
    X(CPUBasePeriod, std::uint32_t, 6, Unsigned, BeforeVariables, GetCPUBasePeriod, Setter(SetCPUBasePeriod))    \
    X(ForcingEnabled, bool, 7, Flag, BeforeVariables, GetForcingEnabled, Setter(SetForcingEnabled))              \
    X(NetVarPublishingPeriod, std::uint32_t, 10, Unsigned, BeforeVariables, GetNetVarPublishingPeriod, NoSetter) \
    X(IOScanPriority, std::int32_t, 11, Unsigned, BeforeVariables, GetIOScanPriority, NoSetter)                  \
    X(FaultToClear, std::int32_t, 12, Signed, BeforeVariables, GetFaultToClear, Setter(SetFaultToClear))         \
    X(NetWatchdogEnabled, bool, 19, Flag, AfterFaults, GetNetWatchdogEnabled, NoSetter)

namespace tq::pql {

enum class SettingReading { Unsigned, Signed, Flag };
enum class SettingPlace { BeforeVariables, AfterFaults };

// One setting of a document: its value and whether it is present. The value of an absent
// setting is never written nor handed out.
template <class T>
struct Setting {
    T value;
    bool present;
};

// Every setting of a document, one member per row, named as the row; all absent at first.
struct DocumentSettingValues {
#define QV_SETTING_MEMBER(Name, Type, ...) Setting<Type> Name{};
    QV_DOCUMENT_SETTINGS(QV_SETTING_MEMBER)
#undef QV_SETTING_MEMBER
};

// The rows by name, for code that picks out a setting without reading its value.
enum class SettingId : std::uint8_t {
#define QV_SETTING_ID(Name, ...) Name,
    QV_DOCUMENT_SETTINGS(QV_SETTING_ID)
#undef QV_SETTING_ID
};

enum class SettingKind { Unsigned, Signed, Flag };

// What a row is: its name and the kind of its value.
struct SettingInfo {
    const char* name;
    SettingKind kind;
};

// The kind of a row's type; the writer and the reader know these three types only.
template <class T>
constexpr SettingKind KindOf() {
    static_assert(std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, bool>,
                  "a setting is a std::uint32_t, a std::int32_t or a bool");
    if (std::is_same_v<T, bool>) return SettingKind::Flag;
    return std::is_signed_v<T> ? SettingKind::Signed : SettingKind::Unsigned;
}

// The rows in table order, indexed by SettingId.
inline constexpr SettingInfo DocumentSettings[] = {
#define QV_SETTING_INFO(Name, Type, ...) {#Name, KindOf<Type>()},
    QV_DOCUMENT_SETTINGS(QV_SETTING_INFO)
#undef QV_SETTING_INFO
};

constexpr const SettingInfo& InfoOf(SettingId id) { return DocumentSettings[static_cast<std::uint8_t>(id)]; }

}  // namespace tq::pql
