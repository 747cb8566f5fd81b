#include "pei/memory_init/flow/memory_ranges.h"

#include "pei/include/host_bridge.h"
#include "pei/include/silicon_hobs.h"

namespace vey::mem {
namespace {

constexpr u32 LegacyVideoBase = 0xA0000;
constexpr u32 LegacyVideoSize = 0x20000;
constexpr u32 FourGbInMb = 4096;

struct SmramControl : Register<0x88, u8> {
  static constexpr Bit<3> Enable{};
};

void PlaceSaReservations(u32 baseMb, u32 sizeMb) {
  using enum SaMemoryReservation::Placement;
  auto* hob = FindHobData<SaDataHob>();
  if (hob == nullptr) return;
  for (SaMemoryReservation& reservation : hob->Reservations) {
    if (reservation.Kind == Top) reservation.Base = (baseMb + sizeMb - reservation.SizeMb) * MiB;
    if (reservation.Kind == Bottom) reservation.Base = baseMb * MiB;
  }
}

void AddLowRanges(const MemInitContext& context, MemoryRanges& ranges) {
  const auto legacySmram = context.Config().LegacySmram;
  ranges.Add(RangeKind::SystemMemory, 0, LegacyVideoBase);
  if (legacySmram.Compatible || legacySmram.High) {
    ranges.Add(RangeKind::LegacySmram, LegacyVideoBase, LegacyVideoSize);
  } else {
    ranges.Add(RangeKind::Reserved, LegacyVideoBase, MiB - LegacyVideoBase);
  }
  ranges.Add(RangeKind::SystemMemory, MiB, std::max(context.Outputs.MemoryMap.LowDramTopBytes, MiB) - MiB);
}

void AddProtectedRanges(const MemInitContext& context, MemoryRanges& ranges) {
  const MemInitInputs& inputs = context.Inputs;
  const MemoryMapRecord& map = context.Outputs.MemoryMap;
  if (context.Outputs.GdxcEnabled) {
    if (map.GdxcBaseA < FourGbInMb) ranges.AddMb(RangeKind::Reserved, map.GdxcBaseA, map.GdxcSizeA);
    if (map.GdxcBaseB < FourGbInMb) ranges.AddMb(RangeKind::Reserved, map.GdxcBaseB, map.GdxcSizeB);
  }
  if (inputs.SecurityReservedMb != 0)
    ranges.AddMb(RangeKind::ReservedCacheable, map.PrmrrBase, inputs.SecurityReservedMb);
  if (inputs.SaReservedMb == 0) return;

  const u32 base = map.TsegBase - inputs.SaReservedMb;
  ranges.AddMb(RangeKind::Reserved, base, inputs.SaReservedMb);
  PlaceSaReservations(base, inputs.SaReservedMb);
  // Aligning the PRMRR may have left usable memory above it.
  const u32 prmrrEnd = map.PrmrrBase + inputs.SecurityReservedMb;
  if (inputs.SecurityReservedMb != 0 && prmrrEnd < base)
    ranges.AddMb(RangeKind::SystemMemory, prmrrEnd, base - prmrrEnd);
}

}  // namespace

MemoryRanges BuildMemoryMap(const MemInitContext& context) {
  const MemInitOutputs& outputs = context.Outputs;
  MemoryRanges ranges;
  AddLowRanges(context, ranges);
  AddProtectedRanges(context, ranges);
  if (context.Inputs.TsegMb != 0) {
    ranges.AddMb(RangeKind::Tseg, outputs.MemoryMap.TsegBase, context.Inputs.TsegMb);
    HostBridgePci.Update<SmramControl>(SmramControl::Enable(true));
  }
  if (outputs.GttMb != 0) ranges.AddMb(RangeKind::Reserved, outputs.MemoryMap.Bgsm, outputs.GttMb);
  if (outputs.GraphicsStolenMb != 0)
    ranges.AddMb(RangeKind::Reserved, outputs.MemoryMap.Bdsm, outputs.GraphicsStolenMb);
  return ranges;
}

}  // namespace vey::mem
