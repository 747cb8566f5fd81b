// The one record that holds all the state of memory init, and the ways to walk what is populated.
#pragma once

#include <expected>

#include "base/bits.h"
#include "pei/include/memory_hobs.h"
#include "pei/memory_init/inputs.h"
#include "pei/memory_init/outputs.h"

namespace vey::mem {

template <typename T>
using MemResult = std::expected<T, MemInitStatus>;

struct MemInitContext {
  static constexpr u32 Mark = Signature32("MEMD");

  u32 Signature;
  u32 Size;
  MemInitSaveData SaveData;
  MemInitInputs Inputs;
  MemInitOutputs Outputs;
  mem::RegisterCache* RegisterCache;

  const MemInitHostCalls& Host() const { return *Inputs.HostCalls; }
  auto& Config(this auto& self) { return self.Inputs.ConfigCopy; }
  auto& Channel(this auto& self, u8 channel) { return self.Outputs.Channels[channel]; }
  auto& Dimm(this auto& self, u8 channel, u8 dimm) { return self.Channel(channel).Dimms[dimm]; }
  auto& DimmOfRank(this auto& self, u8 channel, u8 rank) { return self.Dimm(channel, rank / RanksPerDimm); }
  auto& ModeRegisters(this auto& self, u8 channel, u8 rank) {
    return self.DimmOfRank(channel, rank).ModeRegisters[rank % RanksPerDimm];
  }
  // Those of the selected profile.
  auto& Timings(this auto& self, u8 channel) { return self.Channel(channel).Timings[self.Config().Profile]; }
  u32 VddMv() const { return Outputs.ProfileVdd[Config().Profile]; }
  u32 ClockPs() const { return 2 * Outputs.PeriodPs; }
  auto& ChannelCache(u8 channel) const { return RegisterCache->ChannelRegs[channel]; }

  u32 Random32() const {
    u32 value = 0;
    Host().HostGetRandomNumber32(&value);
    return value;
  }
  u64 Random64() const {
    const u32 low = Random32();
    return u64{Random32()} << 32 | low;
  }

  bool IsDdr4() const { return Outputs.DdrType == DdrTechnology::Ddr4; }
  bool IsDdr3() const { return Outputs.DdrType == DdrTechnology::Ddr3; }
  bool IsLpddr3() const { return Outputs.DdrType == DdrTechnology::Lpddr3; }
  bool IsDesktopFamily() const {
    return Inputs.CpuFamily == Generation0Desktop || Inputs.CpuFamily == Generation1Desktop;
  }
  bool IsFirstOfTwoPasses() const { return Config().TwoPassMode == TwoPassMode::Both && RegisterCache->Pass == 0; }
  bool IsSecondOfTwoPasses() const { return Config().TwoPassMode == TwoPassMode::Both && RegisterCache->Pass == 1; }
};

// Whether a value that goes to a register also replaces its copy in the context.
enum class Store : bool { No, Yes };

// --- Population

inline constexpr u8 BothChannelsMask = 0b11;
inline constexpr u8 AllRanksMask = 0b1111;
inline constexpr u8 EveryRank = 0xFF;  // in place of a rank number

struct ChannelRank {
  u8 Channel;
  u8 Rank;
};

struct ChannelDimm {
  u8 Channel;
  u8 Dimm;
};

struct Lane {
  u8 Channel;
  u8 Byte;
};

constexpr ChannelRank RankAt(u8 index) {
  return {static_cast<u8>(index / MaxRanks), static_cast<u8>(index % MaxRanks)};
}
constexpr ChannelDimm DimmAt(u8 index) {
  return {static_cast<u8>(index / MaxDimms), static_cast<u8>(index % MaxDimms)};
}
constexpr Lane LaneAt(u8 index) { return {static_cast<u8>(index / MaxBytes), static_cast<u8>(index % MaxBytes)}; }

// The first `ranks` ranks of a DIMM.
constexpr u8 RankMaskOf(u8 dimm, u8 ranks = RanksPerDimm) { return (BitAt(ranks) - 1) << dimm * RanksPerDimm; }

bool IsChannelPopulated(const MemInitContext& context, u8 channel);
u8 PopulatedChannelMask(const MemInitContext& context);

// Each of these goes channel by channel, lowest first.
inline auto PopulatedChannels(const MemInitContext& context, u8 channelMask = BothChannelsMask) {
  return BitsOf(PopulatedChannelMask(context) & channelMask);
}
MaskRange<RankAt> PopulatedRanks(const MemInitContext& context, u8 rankMask = AllRanksMask);
MaskRange<DimmAt> PresentDimms(const MemInitContext& context);
MaskRange<LaneAt> PopulatedLanes(const MemInitContext& context, u8 channelMask = BothChannelsMask);
constexpr MaskRange<DimmAt> AllSlots() { return MaskRange<DimmAt>(0b1111); }

inline auto RanksOf(const MemInitContext& context, u8 channel, u8 rankMask = AllRanksMask) {
  return BitsOf(context.Channel(channel).ValidRankMask & rankMask);
}
inline bool HasRank(const MemInitContext& context, u8 channel, u8 rank) {
  return HasBit(context.Channel(channel).ValidRankMask, rank);
}
// 0 when the channel has none of the ranks.
inline u8 LowestRank(const MemInitContext& context, u8 channel, u8 rankMask = AllRanksMask) {
  const u8 ranks = context.Channel(channel).ValidRankMask & rankMask;
  return ranks == 0 ? 0 : std::countr_zero(ranks);
}
u8 ChannelsWithRanks(const MemInitContext& context, u8 rankMask);

// Eight, or nine with ECC.
inline u16 AllBytesMask(const MemInitContext& context) { return BitAt(context.Outputs.BytesPerChannel) - 1; }
inline auto ByteLanes(const MemInitContext& context) { return Indexes(context.Outputs.BytesPerChannel); }

inline bool HasTwoDimmsInAChannel(const MemInitContext& context) {
  return context.Channel(0).PresentDimms == MaxDimms || context.Channel(1).PresentDimms == MaxDimms;
}

// Success, or which of controller, channel and DIMM is missing.
MemInitStatus GetDimmPresence(const MemInitContext& context, u8 channel, u8 dimm);

// --- Set-up

// Fills CpuFamily, CpuSteppingCode and CpuGeneration. Fails for a processor that it does not know.
MemInitStatus DecodeCpuStepping(MemInitContext& context, u32 signature, u8 stepping);

MemInitVersion GetMemInitVersion(const MemInitContext& context);

void CopyUserProfileTimings(MemInitInputs& inputs, const MemoryConfig& block);

// Zeroes the outputs and the register cache, and sets their size words.
void ClearOutputs(MemInitContext& context);

u32 EmptyApiHook();

}  // namespace vey::mem
