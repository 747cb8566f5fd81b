#include "pei/memory_init/flow/saved_data.h"

#include "pei/memory_init/controller/capabilities.h"
#include "pei/memory_init/flow/saved_bounds.h"
#include "pei/memory_init/flow/saved_registers.h"
#include "pei/memory_init/map/address_list.h"
#include "pei/memory_init/map/host_bridge_access.h"
#include "pei/memory_init/spd/dimm_decoder.h"
#include "pei/memory_init/spd/frequency.h"
#include "pei/memory_init/spd/spd.h"
#include "pei/memory_init/spd/timing_derivation.h"

namespace vey::mem {
namespace {

u32 CrcOf(const MemInitSaveData& saved) { return Crc32(BytesOf(saved).subspan(offsetof(MemInitSaveData, CapId0A))); }

// --- Plausibility. The steps size loops and divide by these fields.

bool IsPlausible(const DimmOutput& dimm) {
  return dimm.Ranks >= 1 && dimm.Ranks <= RanksPerDimm && dimm.SizeMb >= MinDimmSizeMb &&
         dimm.SizeMb <= MaxDimmSizeMb && dimm.DensityCode < SdramDensityTable.size() && dimm.Rows != 0 &&
         dimm.Columns >= 1024;
}

bool IsPlausible(const SavedChannel& channel) {
  if (channel.Status != Presence::Present) return channel.ValidRankMask == 0;
  u8 ranks = 0;
  for (u8 dimm : Indexes(MaxDimms)) {
    if (channel.Dimms[dimm].Status != Presence::Present) continue;
    if (!IsPlausible(channel.Dimms[dimm])) return false;
    ranks |= RankMaskOf(dimm, channel.Dimms[dimm].Ranks);
  }
  return ranks != 0 && (channel.ValidRankMask & ~AllRanksMask) == 0 && (channel.ValidRankMask & ranks) != 0;
}

bool IsPlausible(const MemInitSaveData& saved) {
  const auto isPopulated = [](const SavedChannel& channel) { return channel.Status == Presence::Present; };
  return saved.ControllerStatus == Presence::Present && saved.DdrType >= DdrTechnology::Ddr4 &&
         saved.DdrType < DdrTechnology::Unknown && saved.RefClk <= ReferenceClock::Mhz100 && saved.Tck != 0 &&
         saved.RefreshSettings.Count <= saved.RefreshSettings.Addresses.size() &&
         std::ranges::any_of(saved.Channel, isPopulated) && IsPlausible(saved.Channel[0]) &&
         IsPlausible(saved.Channel[1]);
}

// --- Copying

// The fields that the record and the outputs have under the same name.
void CopyResults(auto& to, const auto& from) {
  to.ControllerStatus = from.ControllerStatus;
  to.ControllerChannelCount = from.ControllerChannelCount;
  to.ProfileVdd = from.ProfileVdd;
  to.XmpTck = from.XmpTck;
  to.XmpMask = from.XmpMask;
  to.DataRate = from.DataRate;
  to.Tck = from.Tck;
  to.Ratio = from.Ratio;
  to.RefClk = from.RefClk;
  to.EccEnabled = from.EccEnabled;
  to.DdrType = from.DdrType;
  to.VendorQuirk = from.VendorQuirk;
  to.LpddrCaTrained = from.LpddrCaTrained;
  to.SpdDensityFlag = from.SpdDensityFlag;
  to.RefreshSettings = from.RefreshSettings;
}

void CopyChannel(auto& to, const auto& from) {
  to.Status = from.Status;
  to.PresentDimms = from.PresentDimms;
  to.ValidRankMask = from.ValidRankMask;
  to.Timings = from.Timings;
}

void CopyProcessor(auto& to, const auto& from) {
  to.CpuFamily = from.CpuFamily;
  to.CpuSteppingCode = from.CpuSteppingCode;
  to.CpuGeneration = from.CpuGeneration;
}

u16 IdentityPlace(const MemInitContext& context, const SpdImage& spd, SpdField field) {
  return HasDdr3Identity(context.Outputs.DdrType, spd[Spd::MemoryTypeByte]) ? field.Ddr3Byte : field.Ddr4Byte;
}

void SaveDimm(MemInitContext& context, u8 channel, u8 dimm) {
  SavedChannel& saved = context.SaveData.Channel[channel];
  const SpdImage& spd = context.Inputs.Channels[channel].Dimms[dimm].Spd;
  saved.Dimms[dimm] = context.Dimm(channel, dimm);

  DimmIdentity& identity = saved.Identities[dimm];
  identity = {spd[Spd::MemoryTypeByte], spd[Spd::ModuleTypeByte], spd[IdentityPlace(context, spd, Spd::BusWidthByte)]};
  std::copy_n(&spd[IdentityPlace(context, spd, Spd::ModuleMaker)], identity.Bytes.size(), identity.Bytes.begin());
}

void RestoreDimm(MemInitContext& context, u8 channel, u8 dimm) {
  const SavedChannel& saved = context.SaveData.Channel[channel];
  const Presence status = saved.Dimms[dimm].Status;
  context.Dimm(channel, dimm).Status = status;
  if (status != Presence::Present && status != Presence::Disabled) return;
  context.Dimm(channel, dimm) = saved.Dimms[dimm];

  // The second pass checks the identity again, and the saved bytes may hold a patched maker id.
  if (context.IsFirstOfTwoPasses()) return;
  SpdImage& spd = context.Inputs.Channels[channel].Dimms[dimm].Spd;
  std::ranges::copy(saved.Identities[dimm].Bytes, &spd[IdentityPlace(context, spd, Spd::ModuleMaker)]);
}

void RestoreClock(MemInitContext& context) {
  MemInitOutputs& outputs = context.Outputs;
  const MemInitSaveData& saved = context.SaveData;

  // The record does not hold the limits; they come out as on the cold boot.
  outputs.OddRatio = context.Config().Flags.OddRatio;
  DeriveFrequencyLimits(context);
  outputs.RefClk = saved.RefClk;

  outputs.OddRatio = context.IsFirstOfTwoPasses() ? saved.OddRatioPass0 : saved.OddRatio;
  if (!context.IsFirstOfTwoPasses()) return;
  outputs.DataRate = SafeDataRate(context);
  outputs.Tck = GetTckFromFrequency(outputs.DataRate);
  outputs.Ratio = DataRateToRatio(context, outputs.DataRate, outputs.RefClk);
}

}  // namespace

bool HasDdr3Identity(DdrTechnology technology, u8 spdMemoryType) {
  return technology == DdrTechnology::Ddr3 || SpdMemoryType{spdMemoryType} == SpdMemoryType::Lpddr3InDdr3Layout;
}

bool IsSavedDataIntact(const MemInitSaveData& saved) { return CrcOf(saved) == saved.Crc && IsPlausible(saved); }

bool CheckSavedDataMatch(const MemInitContext& context, const MemoryConfig& config, MemInitBootMode mode) {
  const MemInitSaveData& saved = context.SaveData;
  return saved.MemInitVersion != GetMemInitVersion(context) || saved.CpuFamily != context.Inputs.CpuFamily ||
         saved.CpuSteppingCode != context.Inputs.CpuSteppingCode ||
         (mode != MemInitBootMode::S3 && saved.ConfigCrc != Crc32(BytesOf(config)));
}

MemInitStatus FastBootCheckStep(MemInitContext& context) {
  const MemInitSaveData& saved = context.SaveData;
  const u32 capIdA = HostBridgeAccess(context).Read<CapabilitiesA>();
  const u32 capIdB = HostBridgeAccess(context).Read<CapabilitiesB>();
  if (capIdA != saved.CapId0A || capIdB != saved.CapId0B) return MemStatusSavedDataUnusable;

  for (auto [channel, dimm] : AllSlots()) {
    const bool enabled = context.Inputs.Channels[channel].Dimms[dimm].Status == SlotStatus::Enabled;
    const u16 crc = enabled ? Spd(context, channel, dimm).CalcSpdIdentityCrc() : 0;
    if (crc != saved.Channel[channel].Dimms[dimm].SpdIdentityCrc) return MemStatusSavedDataUnusable;
  }
  if (!AsksNoMoreThanColdBoot(context)) return MemStatusSavedDataUnusable;
  context.Outputs.UseSavedMrs = true;
  return MemStatusSuccess;
}

MemInitStatus SaveDataStep(MemInitContext& context) {
  MemInitSaveData& saved = context.SaveData;
  CopyResults(saved, context.Outputs);
  CopyProcessor(saved, context.Inputs);
  for (u8 channel : Indexes(MaxChannels)) CopyChannel(saved.Channel[channel], context.Channel(channel));
  for (auto [channel, dimm] : AllSlots()) SaveDimm(context, channel, dimm);
  (context.IsFirstOfTwoPasses() ? saved.OddRatioPass0 : saved.OddRatio) = context.Outputs.OddRatio;
  SaveMcRegisters(context);

  saved.MemInitVersion = GetMemInitVersion(context);
  saved.ConfigCrc = Crc32(BytesOf(*context.Inputs.ConfigBlockPtr));
  saved.Crc = CrcOf(saved);
  saved.Size = sizeof(saved);
  return MemStatusSuccess;
}

MemInitStatus RestoreOutputsStep(MemInitContext& context) {
  const MemInitSaveData& saved = context.SaveData;
  CopyResults(context.Outputs, saved);
  CopyProcessor(context.Inputs, saved);
  for (u8 channel : Indexes(MaxChannels)) CopyChannel(context.Channel(channel), saved.Channel[channel]);
  for (auto [channel, dimm] : AllSlots()) RestoreDimm(context, channel, dimm);
  DropUnavailableProfile(context);
  RestoreClock(context);
  // Warm and S3 boots also program the address list that the record holds; it needs only the policy to check.
  return ClockWithinLimits(context) && IsChoosableAddressList(context, saved.RefreshSettings)
             ? MemStatusSuccess
             : MemStatusSavedDataUnusable;
}

}  // namespace vey::mem
