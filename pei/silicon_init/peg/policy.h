// What the policy says about each PEG port, by function number.
#pragma once

#include "pei/silicon_init/peg/link.h"

namespace vey {

// Modes 0 and 1 are none of these.
enum class EqualizationMode : u8 { PresetSearch = 2, Static = 3, Hardware = 4 };

constexpr bool UsesStaticCoefficients(EqualizationMode mode) {
  return mode == EqualizationMode::PresetSearch || mode == EqualizationMode::Static;
}

constexpr bool UsesHardwareAdaptation(EqualizationMode mode) {
  return mode == EqualizationMode::PresetSearch || mode == EqualizationMode::Hardware;
}

// A link that asks for no kind of equalization gets the hardware's.
constexpr EqualizationMode EffectiveEqMode(u32 mode, bool phasesChosen) {
  const bool unset = mode < static_cast<u32>(EqualizationMode::PresetSearch) && !phasesChosen;
  return unset ? EqualizationMode::Hardware : static_cast<EqualizationMode>(mode);
}

inline EqualizationMode GetPegEqMode(const SaPcieConfig& policy, u8 port) {
  return static_cast<EqualizationMode>(SaPcieConfig::PortEqMode[port].Get(policy.Flags.PegSettings));
}

inline bool IsPegEqEnabled(const SaPcieConfig& policy, u8 port) {
  return SaPcieConfig::PortHardwareEq[port].Get(policy.Flags.PegSettings) != 0;
}

// In lanes; 0 for no limit.
inline u8 GetPegMaxWidth(const SaPcieConfig& policy, u8 port) {
  static constexpr u8 Widths[] = {0, 1, 2, 4, 8, 0, 0, 0};
  return Widths[SaPcieConfig::PortWidthLimit[port].Get(policy.Flags.PegSettings)];
}

// 0 for no limit.
inline u8 GetPegMaxSpeed(const SaPcieConfig& policy, u8 port) {
  return SaPcieConfig::PortMaxSpeed[port].Get(policy.Flags.PegPorts);
}

inline bool PolicyAllowsGen3(const SaPcieConfig& policy, u8 port) {
  const u8 limit = GetPegMaxSpeed(policy, port);
  return limit == 0 || limit == Gen3;
}

inline bool IsPegPortDisabled(const SaPcieConfig& policy, u8 port) {
  return SaPcieConfig::PortEnable[port].Get(policy.Flags.PegPorts) == 0;
}

inline bool IsPegLanePowerDownEnabled(const SaPcieConfig& policy, u8 port) {
  return SaPcieConfig::PortLanePowerDown[port].Get(policy.Flags.PegSettings) != 0;
}

}  // namespace vey
