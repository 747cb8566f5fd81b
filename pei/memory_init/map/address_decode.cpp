#include "pei/memory_init/map/address_decode.h"

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/waits.h"
#include "pei/memory_init/map/decode_registers.h"

namespace vey::mem {
namespace {

constexpr u32 MbPerGb = 1024;
constexpr u8 DensityCode8Gb = 5;

u32 SizeOf(const DimmOutput& dimm) { return dimm.Status == Presence::Present ? dimm.SizeMb : 0; }

u32 DescribeDimm(const MemInitContext& context, const DimmOutput& dimm) {
  if (dimm.Status != Presence::Present || dimm.Ranks == 0) return 0;
  using R = DimmDecode;
  const u8 width = dimm.DeviceWidth >= 32 ? R::X32 : dimm.DeviceWidth == 16 ? R::X16 : R::X8;
  return R::SizeGb(std::min(dimm.SizeMb / MbPerGb, R::SizeGb.Max)) | R::Width(width) | R::TwoRanks(dimm.Ranks == 2) |
         R::Density8Gb(context.IsDdr3() && dimm.DensityCode == DensityCode8Gb);
}

void ProgramDeviceWidths(MemInitContext& context, u8 channel, const PerDimm<u32>& descriptions) {
  u32 config = DeviceConfig::Field8(context.IsDdr4() ? 0x1200D : 0x200D);
  for (u8 rank : Indexes(MaxRanks)) {
    config |= DeviceConfig::RankWidth[rank](DimmDecode::Width.Get(descriptions[rank / RanksPerDimm]));
  }
  McWrite<DeviceConfig>(context, channel, config);
}

}  // namespace

u32 FittedSizeMb(const MemInitContext& context, u8 channel) {
  if (!IsChannelPopulated(context, channel)) return 0;
  return SizeOf(context.Dimm(channel, 0)) + SizeOf(context.Dimm(channel, 1));
}

void ProgramChannelDecode(MemInitContext& context) {
  using R = InterChannelDecode;
  MemoryConfig& config = context.Config();
  const PerChannel<u32> sizes = {FittedSizeMb(context, 0), FittedSizeMb(context, 1)};
  const u8 large = sizes[0] < sizes[1];
  const u32 smallMb = sizes[1 - large];
  for (u8 channel : Indexes(MaxChannels)) context.Channel(channel).IsSmallChannel = channel != large;

  u32 hash = 0;
  if (config.Flags.ChannelHash) {
    hash = ChannelHash::Enable(true) | ChannelHash::ReplacedBit(std::min<u32>(config.HashBit, 7)) |
           ChannelHash::Mask(std::min<u32>(config.HashMask, ChannelHash::Mask.Max));
  }
  u32 decode = R::Technology(context.Outputs.DdrType) | R::LargeChannel(large) | R::SmallChannelGb(smallMb / MbPerGb);
  if (sizes[0] != sizes[1]) config.Flags.StackedChannels = false;
  if (config.Flags.StackedChannels) {
    hash |= ChannelHash::Enable(true);
    decode |= R::Stacked(true) | R::StackExponent(HighestBitWidth(smallMb) - HighestBitWidth(MbPerGb));
  }
  McWrite<ChannelHash>(context, hash);
  McWrite<R>(context, decode);
}

void ProgramDimmDecode(MemInitContext& context, u8 channel) {
  const PerDimm<DimmOutput>& dimms = context.Channel(channel).Dimms;
  const PerDimm<u32> descriptions = {DescribeDimm(context, dimms[0]), DescribeDimm(context, dimms[1])};
  const u8 large = SizeOf(dimms[0]) < SizeOf(dimms[1]);
  McWrite<DimmDecode>(context, channel,
                      DimmDecode::Dimm[0](descriptions[large]) | DimmDecode::Dimm[1](descriptions[1 - large]));

  using R = IntraChannelDecode;
  const MemoryFlags flags = context.Config().Flags;
  const bool ecc = context.Outputs.EccEnabled;
  if (ecc) McDelay(context, 4 * TicksPerMicrosecond);
  McWrite<R>(context, channel,
             R::LargeDimm(large) | R::RankInterleave(flags.RankInterleave) |
                 R::EnhancedInterleave(flags.EnhancedInterleave) | R::Ecc(ecc ? R::EccTraining : R::EccOff));
  if (!context.IsDdr3()) ProgramDeviceWidths(context, channel, descriptions);
}

}  // namespace vey::mem
