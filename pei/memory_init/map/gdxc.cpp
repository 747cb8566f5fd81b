#include "pei/memory_init/map/gdxc.h"

#include "pei/memory_init/controller/channel_registers.h"

namespace vey::mem {
namespace {

// The registers of one range, from its own offset in the window.
constexpr u32 RangeA = 0x10;
constexpr u32 RangeB = 0x20;
constexpr u32 PointerLow = 0;  // the write pointer, in cache lines
constexpr u32 PointerHigh = 4;
constexpr u32 Bounds = 8;

constexpr Field<15, 0> FirstUnit{};
constexpr Field<31, 16> EndUnit{};
constexpr u32 RangeBControl = 4;  // shares the register of the pointer's high bit
constexpr u32 LinesPerMb = MiB / 64;

constexpr u32 LatenciesOfPass[] = {0xC04, 0xC94};
constexpr FieldArray<7, 0> RankLatency{};

struct CommandStretch : ChannelRegister<0x4030> {
  static constexpr Field<25, 24> Mode{};
  static constexpr Field<28, 26> Clocks{};

  static constexpr u8 ByClocks = 2;
};

void WriteGdxc(const MemInitContext& context, u32 offset, u32 value) {
  context.Host().HostMmioWrite32(context.Inputs.MmioBaseB + offset, value);
}

// A request is a size without a base.
u8 RequestedUnits(const MemInitContext& context, u32 range, u8 policyUnits) {
  const u32 bounds = context.Host().HostMmioRead32(context.Inputs.MmioBaseB + range + Bounds);
  return FirstUnit.Get(bounds) == 0 && EndUnit.Get(bounds) > 1 ? EndUnit.Get(bounds) : policyUnits;
}

void WriteRange(const MemInitContext& context, u32 range, u32 baseMb, u32 sizeMb, u32 control) {
  const u64 pointer = u64{baseMb} * LinesPerMb;
  WriteGdxc(context, range + Bounds, FirstUnit(baseMb / GdxcUnitMb) | EndUnit((baseMb + sizeMb) / GdxcUnitMb));
  WriteGdxc(context, range + PointerLow, static_cast<u32>(pointer));
  WriteGdxc(context, range + PointerHigh, HasBit(pointer, 32) | control);
}

}  // namespace

void ReadGdxcSizes(MemInitContext& context) {
  const MemoryConfig& config = context.Config();
  context.Outputs.GdxcEnabled = config.GdxcEnable;
  context.Outputs.GdxcUnitsA = RequestedUnits(context, RangeA, config.GdxcUnitsA);
  context.Outputs.GdxcUnitsB = RequestedUnits(context, RangeB, config.GdxcUnitsB);
}

void WriteGdxcRanges(const MemInitContext& context) {
  if (!context.Outputs.GdxcEnabled) return WriteGdxc(context, RangeB + PointerHigh, RangeBControl);
  const MemoryMapRecord& map = context.Outputs.MemoryMap;
  WriteRange(context, RangeA, map.GdxcBaseA, map.GdxcSizeA, 0);
  WriteRange(context, RangeB, map.GdxcBaseB, map.GdxcSizeB, RangeBControl);
}

void ProgramGdxcLatencies(MemInitContext& context) {
  if (!context.Config().Flags.StackedChannels) return;
  constexpr u8 Channel = 0;
  const u32 roundTrips = McRead<RoundTripLatency>(context, Channel);
  const u32 writeAdjust = McRead<WriteLatencyAdjust>(context, Channel);
  const u32 scheduler = McRead<SchedulerConfig>(context, Channel);
  const u32 stretch = McRead<CommandStretch>(context, Channel);
  const u32 odt = context.ChannelCache(Channel).OdtTiming;

  const bool stretched = CommandStretch::Mode.Get(stretch) == CommandStretch::ByClocks;
  const u32 stretchClocks = stretched ? CommandStretch::Clocks.Get(stretch) : 1;
  const u32 rateClocks = SchedulerConfig::CommandRate.Get(scheduler) % 3;
  const u32 early = WriteLatencyAdjust::OneClockEarly.Get(writeAdjust);
  const u32 technologyClocks = context.IsLpddr3()
                                   ? DivideRoundingUp(2500u, context.ClockPs())
                                   : context.IsDdr3() && rateClocks - early + OdtTiming::Cwl.Get(odt) == 5;
  const u32 clocks = 4 * (stretchClocks - 1) - technologyClocks - rateClocks - OdtTiming::Cl.Get(odt) + early;

  u32 latencies = 0;
  for (u8 rank : RanksOf(context, Channel)) {
    latencies |=
        RankLatency[rank](2 * clocks + 4 - WriteLatencyAdjust::Rank[rank].Get(writeAdjust) +
                          RoundTripLatency::Rank[rank].Get(roundTrips) - SchedulerConfig::Field29.Get(scheduler));
  }
  WriteGdxc(context, LatenciesOfPass[context.RegisterCache->Pass == 1], latencies);
}

}  // namespace vey::mem
