#include "pei/silicon_init/cpu/oc_commands.h"

#include <algorithm>

#include "base/field.h"

namespace vey {
namespace {

enum : u8 { ReadCapabilities = 0x01, ReadVfItem = 0x10, WriteVfItem = 0x11 };

struct CapabilitiesWord {
  static constexpr Field<7, 0> MaxRatio{};
  static constexpr Field<10, 8> Flags{};
};

struct VfWord {
  static constexpr Field<7, 0> MaxRatio{};
  static constexpr Field<19, 8> Target{};
  static constexpr Bit<20> VoltageMode{};
  static constexpr Field<31, 21> VoltageOffset{};
};

using enum VoltageConversion;

// Both directions round up from a remainder of 500. Every target that fits the field comes back as it was sent.
constexpr u32 Convert(u32 value, VoltageConversion direction) {
  constexpr u32 MillivoltsPerVolt = 1000;
  constexpr u32 UnitsPerVolt = 1024;
  constexpr u32 RoundUpFrom = 500;
  const u32 scaled = value * (direction == ToUnits ? UnitsPerVolt : MillivoltsPerVolt);
  const u32 divisor = direction == ToUnits ? MillivoltsPerVolt : UnitsPerVolt;
  return scaled / divisor + (scaled % divisor >= RoundUpFrom);
}

}  // namespace

Result<u32> OcRead(CpuMailbox mailbox, u32 command) {
  const Result<MailboxAnswer> answer = CpuMailboxRead(mailbox, command);
  if (!answer || answer->Completion != 0) return Failure(StatusOf(answer));
  return answer->Data;
}

Result<void> OcWrite(CpuMailbox mailbox, u32 command, u32 data) {
  const Result<u32> completion = CpuMailboxWrite(mailbox, command, data);
  if (!completion || *completion != 0) return Failure(StatusOf(completion));
  return {};
}

u16 OcConvertVoltageTarget(u16 value, VoltageConversion direction) {
  constexpr u16 MaxTargetMv = 4095;
  return Convert(direction == ToUnits ? std::min(value, MaxTargetMv) : value, direction);
}

i16 OcConvertVoltageOffset(i16 value, VoltageConversion direction) {
  constexpr u32 MaxOffsetMv = 500;
  const u32 signBit = direction == ToUnits ? 0x8000 : 0x400;
  const bool negative = value & signBit;
  const u32 magnitude = (negative ? -value : value) & (signBit - 1);
  const auto result =
      static_cast<i16>(Convert(direction == ToUnits ? std::min(magnitude, MaxOffsetMv) : magnitude, direction));
  return negative ? -result : result;
}

Result<OcCapabilities> OcGetCapabilities(u8 domain) {
  const Result<u32> word = OcRead(CpuMailbox::Overclocking, OcBuildCommand(ReadCapabilities, domain));
  if (!word) return Failure(word.error());
  return OcCapabilities{.MaxRatio = static_cast<u8>(CapabilitiesWord::MaxRatio.Get(*word)),
                        .Flags = static_cast<u8>(CapabilitiesWord::Flags.Get(*word))};
}

Result<OcVfItem> OcGetVfItem(u8 domain) {
  const Result<u32> word = OcRead(CpuMailbox::Overclocking, OcBuildCommand(ReadVfItem, domain));
  if (!word) return Failure(word.error());
  return OcVfItem{.MaxRatio = static_cast<u8>(VfWord::MaxRatio.Get(*word)),
                  .VoltageMode = VfWord::VoltageMode.IsSet(*word),
                  .TargetMv = OcConvertVoltageTarget(VfWord::Target.Get(*word), ToMillivolts),
                  .OffsetMv = OcConvertVoltageOffset(VfWord::VoltageOffset.Get(*word), ToMillivolts),
                  .Domain = domain};
}

Result<void> OcSetVfItem(const OcVfItem& item) {
  const u16 target = OcConvertVoltageTarget(item.TargetMv, ToUnits);
  if (target > VfWord::Target.Max) return Failure(Status::InvalidParameter);
  const u32 word = VfWord::MaxRatio(item.MaxRatio) | VfWord::Target(target) | VfWord::VoltageMode(item.VoltageMode) |
                   VfWord::VoltageOffset(OcConvertVoltageOffset(item.OffsetMv, ToUnits));
  return OcWrite(CpuMailbox::Overclocking, OcBuildCommand(WriteVfItem, item.Domain), word);
}

}  // namespace vey
