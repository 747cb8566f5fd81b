#include "pei/memory_init/controller/row_protection.h"

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/spd/spd.h"

namespace vey::mem {
namespace {

struct MitigationSeed : ChannelRegister<0x42B8, u64> {};

// The arrays go by DIMM.
struct MitigationSettings : ChannelRegister<0x42C0> {
  static constexpr FieldArray<1, 1, 2> Protect{};
  static constexpr Field<9, 6> Setting{};
  static constexpr FieldArray<14, 14> MakerOptionA{};
  static constexpr FieldArray<23, 23> MakerOptionB{};
};

constexpr u16 MakerWithOptionA = 0xCE00;
constexpr u16 MakerWithBothOptions = 0xFE02;
constexpr u16 QuirkMaker = 0xAD80;
constexpr u16 QuirkFixedInWeek = 0x1545;

void EnableMitigation(MemInitContext& context, u8 channel) {
  McUpdate<MitigationControl>(context, channel, MitigationControl::Enable(true));
}

void SetUpMitigation(MemInitContext& context, u8 channel) {
  using R = MitigationSettings;
  u32 settings = R::Setting(context.Config().MitigationSetting);
  bool needed = context.Config().MitigationOption == 1;
  for (u8 dimm : Indexes(MaxDimms)) {
    const DimmOutput& module = context.Dimm(channel, dimm);
    if (module.Status != Presence::Present) continue;
    const u16 maker = Spd(context, channel, dimm).Maker(Spd::DramMaker);
    settings |= R::Protect[dimm](1) |
                R::MakerOptionA[dimm](maker == MakerWithOptionA || maker == MakerWithBothOptions) |
                R::MakerOptionB[dimm](maker == MakerWithBothOptions);
    needed |= context.IsDdr3() && module.MaxActivateCode == 0;
  }

  McWrite<MitigationSeed>(context, channel, context.Random64());
  McWrite<SchedulerOptions>(context, AllChannels,
                            With(McRead<SchedulerOptions>(context, 0), SchedulerOptions::Bit31(true)));
  McWrite<R>(context, channel, settings);
  if (needed) EnableMitigation(context, channel);
}

bool HasQuirk(const Spd& spd) { return spd.IsMadeBy(QuirkMaker) && spd.DateOfManufacture() < QuirkFixedInWeek; }

bool QuirkApplies(const MemInitContext& context) {
  for (u8 channel : BitsOf(context.Outputs.ValidChannelMask)) {
    if (context.Channel(channel).PresentDimms != MaxDimms) continue;
    if (HasQuirk(Spd(context, channel, 0)) || HasQuirk(Spd(context, channel, 1))) return true;
  }
  return false;
}

}  // namespace

MemInitStatus ActivateCountMitigationStep(MemInitContext& context) {
  if (!context.Config().Flags2.ActivateCountMitigation || context.IsDdr4()) return MemStatusSuccess;
  for (u8 channel : PopulatedChannels(context)) SetUpMitigation(context, channel);
  return MemStatusSuccess;
}

MemInitStatus DimmQuirkStep(MemInitContext& context) {
  if (!QuirkApplies(context)) return MemStatusSuccess;

  MemoryConfig& config = context.Config();
  if (config.DimmQuirkOption == 0) {
    config.ThermalControlMode = 2;
    config.Flags.ThermalControlBit0 = true;
    config.Flags.ThermalControlBit1 = false;
    config.Flags.UserEnergyValues = false;
  }
  config.Flags2.ClearThermalControlBit7 = false;

  McWrite<SchedulerOptions2>(context, AllChannels,
                             With(McRead<SchedulerOptions2>(context, 0), SchedulerOptions2::Bit0(true)));
  for (u8 channel : Indexes(MaxChannels)) {
    McUpdate<DeviceConfig>(context, channel, DeviceConfig::Field8(0));
    if (config.DimmQuirkOption == 1) EnableMitigation(context, channel);
  }
  return MemStatusSuccess;
}

}  // namespace vey::mem
