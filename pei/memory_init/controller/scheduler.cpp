/*
 * Programs how the controller schedules commands: first the registers that do not depend on a
 * single channel's modules, then one configuration word for each populated channel. That word
 * combines the DRAM type and data rate with what each fitted DIMM reports, and on DDR4 a bank map
 * goes with it. The DIMM data, DRAM type and data rate in the context must therefore be final
 * before ProgramSchedulerConfig runs.
 */
#include <algorithm>

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/channel_timing.h"
#include "pei/memory_init/controller/state_registers.h"
#include "pei/memory_init/controller/test_registers.h"

namespace vey::mem {
namespace {

struct Arbiter5018 : McRegister<0x5018> {
  static constexpr Field<4, 0> Field0{};
};
struct Arbiter5138 : McRegister<0x5138> {
  static constexpr Bit<10> Bit10{};
  static constexpr Bit<13> Bit13{};
};
struct Arbiter5130 : McRegister<0x5130, u64> {};
struct Scheduler4068 : ChannelRegister<0x4068, u64> {};

constexpr u32 SixteenBanks = 16;
constexpr u64 SixteenBankMap = 0xFEDCBA98'76543210;
constexpr u64 EightBankMap = 0x76543210'76543210;

u32 CommonOptions(const MemInitContext& context) {
  const MemInitInputs& inputs = context.Inputs;
  return SchedulerOptions::Bit4(inputs.CpuFamily == Generation0Mobile && inputs.CpuSteppingCode < 2) |
         SchedulerOptions::Bit12(context.IsLpddr3() && !context.Outputs.HighSpeedMobile) |
         SchedulerOptions::Bit22(context.IsLpddr3() || (context.IsDdr4() && context.Config().Flags2.ZqPerRank));
}

// Until its command bus is trained, a channel with DIMMs runs at 3N.
void ConfigureChannel(MemInitContext& context, u8 channel) {
  using R = SchedulerConfig;
  // DDR3 at 1600 gets 1, DDR3 at 1867 and LPDDR3 at any rate get 2, DDR4 gets 4.
  const u8 field12 = context.IsDdr4() ? 4 : context.IsDdr3() && context.Outputs.DataRate < 1867 ? 1 : 2;
  u32 config = R::Technology(context.Outputs.DdrType) | R::CommandRate(context.IsLpddr3() ? 3 : 2) |
               R::CommandRateLimit(3) | R::Field12(field12) | R::Bit23(true) | R::Bit26(true) |
               R::FirstOfTwoPasses(context.IsFirstOfTwoPasses());
  u32 banks = SixteenBanks;
  for (u8 dimm : Indexes(MaxDimms)) {
    // The first rank of a DIMM stands for the whole module: without it the slot counts as empty
    // and its bits stay clear.
    if (!HasRank(context, channel, dimm * RanksPerDimm)) continue;
    const DimmOutput& module = context.Dimm(channel, dimm);
    config |= R::Mirrored[dimm](module.Mirrored != 0) | R::X8Devices[dimm](module.DeviceWidth == 8);
    banks = std::min<u32>(banks, module.BankGroups * module.Banks);
  }
  McWrite<R>(context, channel, config);
  // The module with the fewest banks decides for the channel: 4 groups of 4 keep sixteen, 2 groups
  // of 4 lower it to eight. The eight-bank map repeats 0 to 7, so logical bank 8 lands on physical
  // bank 0.
  if (context.IsDdr4()) McWrite<BankMap>(context, channel, banks == SixteenBanks ? SixteenBankMap : EightBankMap);
}

}  // namespace

void ProgramSchedulerConfig(MemInitContext& context) {
  McUpdate<ControllerOptions>(context, ControllerOptions::Field4(0));
  McUpdate<Arbiter5018>(context, Arbiter5018::Field0(0x13));
  McUpdate<Arbiter5138>(context, Arbiter5138::Bit10(true) | Arbiter5138::Bit13(true));
  McWrite<SchedulerOptions>(context, AllChannels, CommonOptions(context));
  McWrite<Scheduler4068>(context, AllChannels, 0x00401010'383F2838);
  McWrite<Arbiter5130>(context, 0x000F0B05'A0B401C2);
  McWrite<SchedulerOptions2>(context, AllChannels, SchedulerOptions2::Bit2(true));
  McWrite<SchedulerOptions3>(context, AllChannels, 0x600040);
  for (u8 channel : PopulatedChannels(context)) ConfigureChannel(context, channel);
}

}  // namespace vey::mem
