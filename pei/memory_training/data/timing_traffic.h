// The traffic that exercises a timing field.
#pragma once

#include "pei/memory_init/controller/timing_fields.h"

namespace vey::mem {

// Where one access goes after another: to the same DIMM, or to the other.
enum class RankChange : u8 { WithinDimm, AcrossDimms };
inline constexpr std::array BothRankChanges = {RankChange::WithinDimm, RankChange::AcrossDimms};

// Whether the field concerns one rank by itself.
constexpr bool IsSingleRankField(TimingField field) { return field >= TimingField::RoundTrip; }
constexpr bool IsLaneField(TimingField field) {
  return field == TimingField::ReceiveDelay || field == TimingField::ReceiveDuration;
}

bool HasDualRankDimm(const MemInitContext& context, u8 channel);

// The channels on which the field can be tested with this kind of change.
u8 ChannelsTesting(const MemInitContext& context, TimingField field, RankChange change, u8 rankMask);

// Returns the DDR4 bank maps that were in force.
PerChannel<u64> SetUpTraffic(MemInitContext& context, TimingField field, u8 channelMask, u8 loopExponent);
void RestoreBankMaps(MemInitContext& context, const PerChannel<u64>& maps);

// Switches the other channels off.
void SelectRankOrder(MemInitContext& context, TimingField field, RankChange change, u8 channelMask, u8 rankMask);

}  // namespace vey::mem
