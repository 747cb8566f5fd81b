#include "pei/memory_init/spd/spd_processing.h"

#include "pei/memory_init/controller/capabilities.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/spd/dimm_decoder.h"
#include "pei/memory_init/spd/spd.h"
#include "pei/memory_init/spd/timing_derivation.h"

namespace vey::mem {
namespace {

// A module that cannot be used is passed over.
MemInitStatus DecodeDimms(MemInitContext& context) {
  MemInitOutputs& outputs = context.Outputs;
  outputs.DdrType = DdrTechnology::Unknown;
  for (ChannelOutput& channel : outputs.Channels) channel.PresentDimms = 0;

  for (auto [channel, dimm] : AllSlots()) {
    const MemInitStatus status = DecodeDimmSpd(context, channel, dimm);
    if (status == MemStatusUnsupportedModule) return status;
    if (IsError(status)) continue;

    const DimmOutput& decoded = context.Dimm(channel, dimm);
    ++context.Channel(channel).PresentDimms;
    if (outputs.DdrType == DdrTechnology::Unknown) {
      outputs.DdrType = decoded.DdrType;
      outputs.XmpMask = decoded.XmpProfiles;
    }
    if (decoded.XmpProfiles != outputs.XmpMask) outputs.XmpMask = 0;
    if (decoded.DdrType != outputs.DdrType) return MemStatusMixedDdrTypes;
  }
  return MemStatusSuccess;
}

// The limits depend on the profile, and only deriving an XMP profile shows whether the DIMMs agree on it.
bool ChooseFrequencyAndTimings(MemInitContext& context) {
  DropUnavailableProfile(context);
  bool derived = false;
  do {
    context.Outputs.OddRatio = context.Config().Flags.OddRatio;
    DeriveFrequencyLimits(context);
    derived = context.Outputs.DdrType != DdrTechnology::Unknown && DeriveTimings(context);
  } while (DropUnavailableProfile(context));
  return derived;
}

void FindDdr4Quirks(const Spd& spd, const DimmOutput& dimm, VendorQuirk& quirk) {
  constexpr u16 PartNumber = 329;
  if (!quirk.FirstOrSecond()) {
    const bool x8Of4Gbit = dimm.DensityCode == 4 && dimm.DeviceWidthCode == 1;
    quirk.Flags[0] = spd.IsMadeBy(0xAD80) && spd.DateOfManufacture() < 0x1512;
    quirk.Flags[1] = !quirk.Flags[0] && spd.IsMadeBy(0x2C80) && x8Of4Gbit && spd[PartNumber + 15] == 'A';
  }
  if (spd.IsMadeBy(0xCE80) && spd[PartNumber + 9] == 'C') quirk.Flags[2] = 1;
}

void SummarizeDimms(MemInitContext& context) {
  MemInitOutputs& outputs = context.Outputs;
  outputs.VendorQuirk = {};
  outputs.EccEnabled = true;
  for (auto [channel, dimm] : AllSlots()) {
    const DimmOutput& decoded = context.Dimm(channel, dimm);
    if (decoded.Status == Presence::Unsupported) continue;
    if (decoded.DdrType == DdrTechnology::Ddr4)
      FindDdr4Quirks(Spd(context, channel, dimm), decoded, outputs.VendorQuirk);
    if (decoded.Status != Presence::Present) continue;

    context.Channel(channel).ValidRankMask |= RankMaskOf(dimm, decoded.Ranks);
    outputs.EccEnabled &= decoded.EccCapable != 0;
    outputs.MinMaxActivate = std::min(outputs.MinMaxActivate, decoded.MaxActivateCode);
  }

  for (ChannelOutput& channel : outputs.Channels) {
    if (channel.ValidRankMask == 0) continue;
    channel.Status = Presence::Present;
    ++outputs.ControllerChannelCount;
    outputs.ControllerStatus = Presence::Present;
  }
}

// Every DRAM byte must be wired to a lane, and the two clocks and the two command halves must each cover all lanes.
MemInitStatus ValidateLpddrMaps(const MemInitContext& context) {
  if (!context.IsLpddr3()) return MemStatusSuccess;
  for (u8 channel : PopulatedChannels(context)) {
    u32 wired = 0;
    for (u8 dramByte : context.Inputs.Channels[channel].DqsMap) {
      if (dramByte < DataBytes) wired |= BitAt(dramByte);
    }
    const CaByteMap& map = context.Inputs.Channels[channel].CaByteMap;
    const bool covered = (map[0] | map[1]) == 0xFF && (map[4] | map[5]) == 0xFF;
    if (wired != 0xFF || !covered || map[4] != map[6] || map[3] != map[5]) return MemStatusBadParameter;
  }
  return MemStatusSuccess;
}

struct LpddrMaker {
  u8 Mr5;
  u16 JedecId;
};
constexpr LpddrMaker LpddrMakers[] = {{0x01, 0xCE00}, {0x03, 0xFE02}, {0x06, 0xAD00}, {0xFF, 0x2C00}};
constexpr u8 LpddrMakerRegister = 5;

void WriteMakerIds(MemInitContext& context, u8 channel, u8 dimm, u16 id) {
  SpdImage& image = context.Inputs.Channels[channel].Dimms[dimm].Spd;
  for (const SpdField field : {Spd::ModuleMaker, Spd::DramMaker}) {
    std::ranges::copy(BytesOf(id), &image[Spd(context, channel, dimm).PlaceOf(field)]);
  }
}

}  // namespace

[[clang::minsize]] MemInitStatus SpdProcessingStep(MemInitContext& context) {
  context.Outputs.MinMaxActivate = UnlimitedActivates;
  RETURN_IF_ERROR(DecodeDimms(context));
  if (!ChooseFrequencyAndTimings(context)) return MemStatusNoUsableDimm;

  SummarizeDimms(context);
  if (context.Outputs.ControllerStatus != Presence::Present) return MemStatusNoUsableDimm;

  RETURN_IF_ERROR(ValidateLpddrMaps(context));
  return context.IsDdr4() || context.Config().CommandVrefOption == 0 ? MemStatusSuccess : MemStatusBadParameter;
}

void FixLpddr3MakerIds(MemInitContext& context) {
  if (context.Inputs.BootMode != MemInitBootMode::Cold || !context.IsLpddr3() || context.IsFirstOfTwoPasses()) return;
  for (auto [channel, rank] : PopulatedRanks(context)) {
    const auto readout = LpddrModeRegisterRead(context, channel, rank, LpddrMakerRegister);
    if (!readout) continue;
    const auto* maker = std::ranges::find(LpddrMakers, readout->back(), &LpddrMaker::Mr5);
    if (maker != std::end(LpddrMakers)) WriteMakerIds(context, channel, rank / RanksPerDimm, maker->JedecId);
  }
}

}  // namespace vey::mem
