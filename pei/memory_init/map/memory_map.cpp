#include "pei/memory_init/map/memory_map.h"

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/state_registers.h"
#include "pei/memory_init/map/address_decode.h"
#include "pei/memory_init/map/gdxc.h"
#include "pei/memory_init/map/host_bridge_access.h"

namespace vey::mem {
namespace {

struct ControllerLocks : McRegister<0x50FC> {
  static constexpr u32 All = 0x8F;
};

constexpr u32 FourGb = 4096;  // in MB, like every size and address here
constexpr u32 SmallestAlignedPrmrr = 32;
constexpr u32 PrmrrAlignment = 128;
constexpr u32 GdxcAlignment = 64;

void SumChannelSizes(MemInitContext& context) {
  MemInitOutputs& outputs = context.Outputs;
  outputs.MemoryMap.TotalMemory = 0;
  for (u8 channel : Indexes(MaxChannels)) {
    u32 size = FittedSizeMb(context, channel);
    if (outputs.SpdDensityFlag) size = size * 3 / 4;
    outputs.MemoryMap.TotalMemory += context.Channel(channel).ChannelSize = std::min(size, outputs.ChannelSizeLimitMb);
  }
}

// Takes ranges off the top of some memory, and remembers whether they all fit.
class Carver {
 public:
  explicit Carver(u32 top) : top_(top) {}

  u32 Take(u32 size) {
    fits_ &= size <= top_;
    return top_ -= std::min(size, top_);
  }
  // Returns what the alignment costs.
  u32 Align(u32 alignment) {
    const u32 lost = alignment != 0 ? top_ % alignment : 0;
    top_ -= lost;
    return lost;
  }
  u32 Top() const { return top_; }
  bool Fits() const { return fits_; }

 private:
  u32 top_;
  bool fits_ = true;
};

// The DPR, TSEG and the graphics ranges touch each other and TOLUD, so they move as one when an alignment needs it.
// Returns how far down; the PRMRR lies below them.
u32 PlacePrmrrAndAlignTseg(const MemInitInputs& inputs, MemoryMapRecord& map, Carver& low) {
  const u32 prmrr = inputs.SecurityReservedMb;
  const u32 tsegAlignment = std::max(inputs.TsegMb, 1u);
  if (prmrr < SmallestAlignedPrmrr) {
    const u32 lowered = map.TsegBase % tsegAlignment;
    low.Take(lowered + prmrr);
    if (prmrr != 0) map.PrmrrBase = low.Top();
    return lowered;
  }

  // The PRMRR is a base and a mask, so it must be aligned to its size.
  const u32 alignment = std::max(prmrr, PrmrrAlignment);
  low.Take(prmrr);
  u32 lost = low.Align(alignment);
  const auto alignedTseg = [&] { return AlignUp(map.TsegBase - lost, tsegAlignment); };
  // Rounding TSEG up must not lift TOLUD above where it began.
  while (low.Fits() && alignedTseg() > map.TsegBase) {
    low.Take(alignment);
    lost += alignment;
  }
  map.PrmrrBase = low.Top();
  return map.TsegBase - alignedTseg();
}

void PlaceLowRanges(const MemInitContext& context, MemoryMapRecord& map, Carver& low) {
  map.Tolud = low.Top();
  map.Bdsm = low.Take(context.Outputs.GraphicsStolenMb);
  map.Bgsm = low.Take(context.Outputs.GttMb);
  map.TsegBase = low.Take(context.Inputs.TsegMb);
  map.DprSize = context.Inputs.SaReservedMb;
  low.Take(map.DprSize);

  const u32 lowered = PlacePrmrrAndAlignTseg(context.Inputs, map, low);
  for (u32* base : {&map.TsegBase, &map.Bgsm, &map.Bdsm, &map.Tolud}) *base -= lowered;
}

// The DRAM under the MMIO hole reappears above the rest.
void PlaceRemapWindow(const MemInitContext& context, MemoryMapRecord& map) {
  map.RemapEnabled = context.Config().Flags.Remap && map.Tom > map.Tolud;
  map.Touud = map.Tom;
  if (!map.RemapEnabled) return;
  map.RemapBase = std::max(map.Tom, FourGb);
  map.Touud = map.RemapBase + std::min(map.Tom, FourGb) - map.Tolud;
  map.RemapLimit = map.Touud - 1;
}

void PlaceGdxcRanges(const MemInitOutputs& outputs, MemoryMapRecord& map, Carver& memory) {
  map.GdxcSizeA = outputs.GdxcUnitsA * GdxcUnitMb;
  memory.Take(map.GdxcSizeA);
  memory.Align(GdxcAlignment);
  map.GdxcBaseA = memory.Top();
  map.GdxcSizeB = outputs.GdxcUnitsB * GdxcUnitMb;
  map.GdxcBaseB = memory.Take(map.GdxcSizeB + GdxcAlignment);
}

// False when the sizes do not fit.
bool LayOut(const MemInitContext& context, MemoryMapRecord& map) {
  const MemInitInputs& inputs = context.Inputs;
  const bool stacked = context.Config().Flags.StackedChannels;
  const bool smallMemory = map.TotalMemory <= FourGb;
  if (inputs.MeUmaMb > map.TotalMemory || inputs.MmioSizeMb > FourGb) return false;
  if (inputs.SecurityReservedMb > 1 && inputs.SecurityReservedMb < SmallestAlignedPrmrr) return false;

  map.MeUmaSize = inputs.MeUmaMb;
  map.MeSegBase = map.Tom = map.TotalMemory - map.MeUmaSize;
  // With stacked channels, low DRAM stays within the lower one.
  const u32 mmio = std::max(inputs.MmioSizeMb, stacked && smallMemory ? FourGb - map.TotalMemory / 2 : 0);
  Carver low(std::min(map.Tom, FourGb - mmio));
  PlaceLowRanges(context, map, low);
  PlaceRemapWindow(context, map);

  Carver high(smallMemory ? map.Touud : map.Tom);
  if (context.Outputs.GdxcEnabled) PlaceGdxcRanges(context.Outputs, map, stacked ? high : low);
  map.LowDramTopBytes = low.Top() * MiB;
  return low.Fits() && high.Fits();
}

// Sizes below 64 MB, other than 32, have codes of their own in steps of 4 MB.
u8 StolenSizeCode(u32 sizeMb) {
  if (sizeMb != 0 && sizeMb != 32 && sizeMb < 64) return sizeMb / 4 + 0xEF;
  return std::min(sizeMb / 32, 255u);
}

u16 GraphicsControlValue(const MemInitContext& context) {
  using R = GraphicsControl;
  const u32 gttMb = context.Outputs.GttMb;
  const u16 current = HostBridgeAccess(context).Read<R>();
  return With(current, R::Bit2(context.Inputs.GgcSelector == 1) |
                           R::GttSize(gttMb != 0 ? std::min(HighestBitWidth(gttMb) - 1, 3) : 0) |
                           R::StolenSize(StolenSizeCode(context.Outputs.GraphicsStolenMb)));
}

void WriteMemoryMapRegisters(const MemInitContext& context, const MemoryMapRecord& map) {
  const HostBridgeAccess bridge(context);
  const auto bytes = [](u32 megabytes) { return u64{megabytes} * MiB; };
  bridge.WriteBothHalves<TopOfMemory>(bytes(map.TotalMemory));
  bridge.Write<TopOfLowDram>(map.Tolud * MiB);
  bridge.WriteBothHalves<TopOfUpperDram>(bytes(map.Touud));
  if (map.RemapEnabled) {
    bridge.WriteBothHalves<RemapBase>(bytes(map.RemapBase));
    bridge.WriteBothHalves<RemapLimit>(bytes(map.RemapLimit));
  }
  bridge.Write<TsegBase>(map.TsegBase * MiB);
  if (map.DprSize != 0) {
    bridge.Update<DmaProtectedRange>(DmaProtectedRange::SizeMb(map.DprSize) | DmaProtectedRange::Enable(true));
  }
  bridge.Write<StolenDataBase>(map.Bdsm * MiB);
  bridge.Write<StolenGttBase>(map.Bgsm * MiB);
  if (map.MeUmaSize != 0) {
    bridge.WriteBothHalves<MeSegmentMask>(MeSegmentMask::Megabytes(-map.MeUmaSize) | MeSegmentMask::Enable(true));
    bridge.WriteBothHalves<MeSegmentBase>(bytes(map.MeSegBase));
  }
  bridge.Write<GraphicsControl>(map.GgcValue);
  WriteGdxcRanges(context);
}

template <typename... Registers>
void Lock(const HostBridgeAccess& bridge) {
  (bridge.Update<Registers>(Registers::Lock(true)), ...);
}

}  // namespace

MemInitStatus ReservedRangeSizesStep(MemInitContext& context) {
  MemInitOutputs& outputs = context.Outputs;
  outputs.EccEnabled = context.Config().Flags.EccRequested;
  ReadGdxcSizes(context);
  outputs.HighSpeedMobile = IsHighSpeedMobile(context);
  return MemStatusSuccess;
}

[[clang::minsize]] MemInitStatus MemoryMapStep(MemInitContext& context) {
  MemoryMapRecord& map = context.Outputs.MemoryMap;
  SumChannelSizes(context);
  map.GgcValue = GraphicsControlValue(context);
  if (!LayOut(context, map)) return MemStatusFailure;
  WriteMemoryMapRegisters(context, map);
  return MemStatusSuccess;
}

bool IsNonDramAddress(const MemInitContext& context, u64 address) {
  const MemoryMapRecord& map = context.Outputs.MemoryMap;
  const u64 megabyte = address / MiB;
  return megabyte >= map.Tolud && (megabyte < FourGb || megabyte >= map.Touud);
}

// TSEG stays open: a later phase locks it, once SMM is set up.
void LockMemoryMap(MemInitContext& context) {
  McWrite<ControllerLocks>(context, ControllerLocks::All);
  context.Host().SetUncorePrmrr(context.Outputs.MemoryMap.PrmrrBase * MiB, context.Inputs.SecurityReservedMb * MiB);
  if (context.Config().LockMemoryMap == 0) return;

  const HostBridgeAccess bridge(context);
  Lock<TopOfMemory, TopOfLowDram, TopOfUpperDram, RemapBase, RemapLimit, DmaProtectedRange, StolenDataBase,
       StolenGttBase, MeSegmentMask>(bridge);
  bridge.Write<GraphicsControl>(With(static_cast<u16>(bridge.Read<GraphicsControl>()), GraphicsControl::Lock(true)));
  McUpdate<ThermalControl>(context, ThermalControl::Lock(context.Config().Flags.ThermalLock));
}

}  // namespace vey::mem
