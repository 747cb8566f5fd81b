/*
 * Answers what is populated by folding the statuses and rank masks of the context into one bit
 * mask, which MaskRange then walks as pairs of channel and rank, DIMM or byte. IsChannelPopulated
 * is the gate for these queries, so disabling a channel hides its ranks, DIMMs and lanes at once.
 * The queries keep nothing: a status changed between two calls shows in the second.
 * DecodeCpuStepping must run before GetMemInitVersion, which reads the generation that it stores.
 */
#include "pei/memory_init/context.h"

namespace vey::mem {
namespace {

// Neither 0 nor 1, the generations in the rules below, so a failed decode can be told from both.
constexpr u32 UnknownGeneration = 2;

// First and Last are inclusive, and narrow rules stand before the wide ones of their family.
// Generation0Mobile stepping 2 stops at its own rule with code 2, while 0 and 3 go on to the range
// 0 to 3 and get code 3.
struct SteppingRule {
  u32 Family;
  u8 First, Last;
  u8 Code;
  u8 Generation;
};

// The first rule that covers the stepping holds.
constexpr SteppingRule SteppingRules[] = {
    {Generation0Mobile, 1, 1, 1, 0},    {Generation0Mobile, 2, 2, 2, 0},    {Generation0Mobile, 0, 3, 3, 0},
    {Generation0Mobile, 8, 8, 8, 1},    {Generation0Mobile, 4, 15, 10, 1},  {Generation0Desktop, 0, 0, 0, 0},
    {Generation0Desktop, 1, 1, 1, 0},   {Generation0Desktop, 2, 2, 2, 0},   {Generation0Desktop, 3, 3, 3, 0},
    {Generation0Desktop, 8, 8, 8, 1},   {Generation0Desktop, 4, 15, 12, 1}, {Generation1Mobile, 9, 9, 9, 1},
    {Generation1Mobile, 0, 15, 10, 1},  {Generation1Desktop, 9, 9, 9, 1},   {Generation1Desktop, 10, 10, 10, 1},
    {Generation1Desktop, 0, 15, 12, 1},
};

}  // namespace

bool IsChannelPopulated(const MemInitContext& context, u8 channel) {
  return channel < MaxChannels && context.Channel(channel).Status == Presence::Present;
}

u8 PopulatedChannelMask(const MemInitContext& context) {
  return IsChannelPopulated(context, 0) | IsChannelPopulated(context, 1) << 1;
}

// Rank r of channel c takes bit c * MaxRanks + r, which RankAt undoes. With four ranks to a
// channel, ranks 0 and 1 of channel 0 and rank 0 of channel 1 give 0x13.
MaskRange<RankAt> PopulatedRanks(const MemInitContext& context, u8 rankMask) {
  u32 mask = 0;
  for (u8 channel : PopulatedChannels(context)) {
    mask |= (context.Channel(channel).ValidRankMask & rankMask & AllRanksMask) << channel * MaxRanks;
  }
  return MaskRange<RankAt>(mask);
}

u8 ChannelsWithRanks(const MemInitContext& context, u8 rankMask) {
  u8 mask = 0;
  for (const ChannelRank found : PopulatedRanks(context, rankMask)) mask |= BitAt(found.Channel);
  return mask;
}

MaskRange<DimmAt> PresentDimms(const MemInitContext& context) {
  u32 mask = 0;
  for (auto [channel, dimm] : AllSlots()) {
    const bool present =
        IsChannelPopulated(context, channel) && context.Dimm(channel, dimm).Status == Presence::Present;
    if (present) mask |= BitAt(channel * MaxDimms + dimm);
  }
  return MaskRange<DimmAt>(mask);
}

MaskRange<LaneAt> PopulatedLanes(const MemInitContext& context, u8 channelMask) {
  u32 mask = 0;
  for (u8 channel : PopulatedChannels(context, channelMask)) {
    // Channels lie MaxBytes apart even without ECC, as LaneAt expects; the ninth bit then stays
    // clear.
    mask |= AllBytesMask(context) << channel * MaxBytes;
  }
  return MaskRange<LaneAt>(mask);
}

MemInitStatus GetDimmPresence(const MemInitContext& context, u8 channel, u8 dimm) {
  if (context.Outputs.ControllerStatus != Presence::Present) return MemStatusControllerAbsent;
  if (!IsChannelPopulated(context, channel)) return MemStatusChannelAbsent;
  const bool present = dimm < MaxDimms && context.Dimm(channel, dimm).Status == Presence::Present;
  return present ? MemStatusSuccess : MemStatusDdrTypeNotAllowed;
}

MemInitStatus DecodeCpuStepping(MemInitContext& context, u32 signature, u8 stepping) {
  MemInitInputs& inputs = context.Inputs;
  for (const SteppingRule& rule : SteppingRules) {
    if (rule.Family != signature || stepping < rule.First || stepping > rule.Last) continue;
    inputs.CpuFamily = rule.Family;
    inputs.CpuSteppingCode = rule.Code;
    inputs.CpuGeneration = rule.Generation;
    return MemStatusSuccess;
  }
  // CpuFamily and CpuSteppingCode keep what they held before.
  inputs.CpuGeneration = UnknownGeneration;
  return MemStatusFailure;
}

// An unknown processor is taken for one of the newest generation.
MemInitVersion GetMemInitVersion(const MemInitContext& context) {
  return context.Inputs.CpuGeneration == 0 ? MemInitVersion{2, 0, 0, 6} : MemInitVersion{2, 6, 0, 0};
}

// Every slot gets the same block, fitted or not. ConfigCopy must be filled first, since its
// profile decides.
void CopyUserProfileTimings(MemInitInputs& inputs, const MemoryConfig& block) {
  if (inputs.ConfigCopy.Profile != MemoryProfile::UserDefined) return;
  for (auto [channel, dimm] : AllSlots()) {
    inputs.Channels[channel].Dimms[dimm].UserTimings = {
        .NMode = block.UserNMode,
        .Cl = block.UserCl,
        .Cwl = block.UserCwl,
        .Tfaw = block.UserTfaw,
        .Tras = block.UserTras,
        .TrcdTrp = block.UserTrcdTrp,
        .Trefi = block.UserTrefi,
        .Trfc = block.UserTrfc,
        .Trrd = block.UserTrrd,
        .Trtp = block.UserTrtp,
        .Twr = block.UserTwr,
        .Twtr = block.UserTwtr,
    };
  }
}

void ClearOutputs(MemInitContext& context) {
  context.Host().HostSetMem(&context.Outputs, sizeof(MemInitOutputs), 0);
  context.Host().HostSetMem(context.RegisterCache, sizeof(RegisterCache), 0);
  // The size words lie inside the cleared records, so they must be set after the clearing.
  context.Outputs.Size = sizeof(MemInitOutputs);
  context.RegisterCache->Size = sizeof(RegisterCache);
}

u32 EmptyApiHook() { return 0; }

}  // namespace vey::mem
