// What a simulated controller holds, and the document rules it applies: a CEConfig text read
// with Expat into a change, the change merged into a configuration, the configuration written
// back as a CEConfig text, and the whole controller turned into bytes for the store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tq::sim {

using Bytes = std::vector<std::uint8_t>;

struct SimFault {
    std::int32_t code = 0;
    std::int32_t level = 0;
    std::uint32_t failureThreshold = 0;
    std::uint32_t sampleTime = 0;
    std::int32_t afterLevel = 0;
};

struct SimVariable {
    std::u16string name;
    bool enabled = false;
    Bytes value;
};

template <typename T>
struct Setting {
    bool present = false;
    T value{};
    void Set(T v) {
        present = true;
        value = v;
    }
};

// The settings of one CEConfig document; as a deployed document, the change it carries.
struct Configuration {
    Setting<std::uint32_t> ioScanMode;
    Setting<std::uint32_t> ioScanPowerupMode;
    Setting<std::uint32_t> cpuBasePeriod;
    Setting<bool> forcingEnabled;
    Setting<std::uint32_t> netVarPublishingPeriod;
    Setting<std::int32_t> ioScanPriority;
    Setting<std::int32_t> faultToClear;
    std::vector<SimVariable> variables;
    bool hasFaults = false;
    std::vector<SimFault> faults;
    Setting<bool> netWatchdogEnabled;
};

// One deployed assembly as the controller keeps it.
struct DeployedAssembly {
    std::u16string name;
    std::u16string deployedText;
    Bytes typeId;
    Bytes data;
};

struct Controller {
    Configuration configuration;
    std::vector<DeployedAssembly> deployed;
    std::uint32_t revision = 0;  // last revision stamp handed out
    bool locked = false;
    Bytes lockHolder;  // 16 bytes, network byte order
    std::int32_t scanMode = 0;
    bool forcingEnabled = false;
    std::vector<SimVariable> forced;
    std::vector<std::int32_t> faults;
    std::uint32_t publishedUpdates = 0;
};

// Reads a CEConfig text; false when it is not well-formed XML, its root is not CEConfig, or a
// known element holds a value of the wrong form.
bool ParseDocument(const Bytes& text, Configuration& change);
// Each setting present in `change` replaces the one in `target`; a fault list present replaces
// the whole list; variables replace those of the same name (case ignored) or are appended.
void MergeConfiguration(const Configuration& change, Configuration& target);
// The configuration as a CEConfig text.
Bytes WriteDocument(const Configuration& configuration);

// Case-insensitive comparison of names under the user's default locale.
bool SameName(const std::u16string& a, const std::u16string& b);

Bytes SerializeController(const Controller& controller);
// False when the bytes are not a stored controller.
bool DeserializeController(const Bytes& bytes, Controller& controller);

}  // namespace tq::sim
