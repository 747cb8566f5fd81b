#include "pei/memory_init/flow/saved_bounds.h"

#include <bit>

#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/impedance_fields.h"
#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_init/dram/memory_clock.h"
#include "pei/memory_init/dram/mode_register_fields.h"
#include "pei/memory_init/map/address_list.h"
#include "pei/memory_init/map/memory_map.h"
#include "pei/memory_init/spd/frequency.h"
#include "pei/memory_init/spd/spd_processing.h"

namespace vey::mem {
namespace {

// Every field of the record that reaches the DIMM regulator, the clock generator, the DRAM or the controller, and
// what a fast boot holds it to ("cold" is what the derivation from the SPDs and the policy gives). Warm and S3 boots,
// which read no SPD, hold the clock to the limits and the address list to the policy (in the restore step):
//
// | field                                         | reaches                          | replayed only when          |
// |-----------------------------------------------|----------------------------------|-----------------------------|
// | ProfileVdd, each profile                      | the DIMM regulator               | equal to cold               |
// | RefClk, OddRatio                              | the clock generator              | equal to cold               |
// | DataRate, Tck, Ratio                          | the clock generator              | no faster than cold         |
// | DdrType, VendorQuirk, SpdDensityFlag, XmpTck  | commands, mode registers, quirks | equal to cold               |
// | XmpMask                                       | which profile may run            | no profile that cold lacks  |
// | EccEnabled, ControllerChannelCount            | the controller                   | no more than cold           |
// | channel Status, PresentDimms, ValidRankMask   | the controller, which ranks get  | a part of what cold finds;  |
// |                                               | each DIMM's shadows              | each DIMM's ranks all or no |
// | channel and DIMM TimingSets, each profile     | controller timings, MR0 to MR6   | equal to cold, but NMode up |
// |                                               |                                  | to 2 and CWL up to CL       |
// | DIMM geometry, ranks, size, width, module,    | address decode, commands         | equal to cold, for a DIMM   |
// | density, XMP and thermal bits                 |                                  | the record calls present or |
// |                                               |                                  | gives ranks in the mask     |
// | DIMM EccCapable, DataWidth                    | the ECC lane                     | no more than cold           |
// | RefreshSettings                               | the controller's address list    | as the policy asks (below)  |
// | mode-register shadows of each rank in         | the DRAM devices, sent as they   | as the cold writers compute |
// | ValidRankMask: MR0 to MR7, DeviceMr6          | stand                            | them (below)                |
//
// The capability registers, the processor and the SPD identity are compared with the hardware before this, and the
// policy by its CRC. The register images and LpddrCaTrained have no single cold value; they stay bounded by the CRC
// and by the width of the fields they fill.
//
// The shadows are computed as the cold writers compute them, from the record's clock and timings (which are held to
// cold's), and must match bit for bit but where training moves them: the terminations and the drive strength take any
// code of their tables, VrefDQ any code of the trainer's scale, and MR2 may lack the self-refresh (DDR3) or the
// longer write latencies (LPDDR3) that a cold boot may also leave out.

// Later cold steps may raise the command rate to 2N and CWL to bring it closer to CL; neither asks more of the DRAM.
constexpr u16 Max2N = 2;

struct [[gnu::packed]] Counts {
  u32 Tck;
  u16 NMode, Cl, Cwl;
  std::array<u16, 16> Others;
};
static_assert(sizeof(Counts) == sizeof(TimingSet));

bool IsWithin(const TimingSet& savedSet, const TimingSet& coldSet) {
  const Counts saved = std::bit_cast<Counts>(savedSet);
  const Counts cold = std::bit_cast<Counts>(coldSet);
  return saved.Tck == cold.Tck && saved.Cl == cold.Cl && saved.Others == cold.Others && saved.NMode >= cold.NMode &&
         saved.NMode <= std::max(cold.NMode, Max2N) && saved.Cwl >= cold.Cwl &&
         saved.Cwl <= std::max(cold.Cwl, saved.Cl);
}

bool IsWithin(const PerProfile<TimingSet>& saved, const PerProfile<TimingSet>& cold) {
  return std::ranges::all_of(AllProfiles, [&](MemoryProfile p) { return IsWithin(saved[p], cold[p]); });
}

// The bytes that SPD decoding alone fills, in two runs around the ECC capability that the capability check may clear.
template <auto First, auto Last>
bool SameBytes(const DimmOutput& a, const DimmOutput& b) {
  const auto bytes = [](const DimmOutput& dimm) { return BytesOf(dimm).subspan(First, Last - First); };
  return std::ranges::equal(bytes(a), bytes(b));
}

// A DIMM that the record does not call present is still addressed while its ranks are in the mask.
bool IsWithin(const DimmOutput& saved, const DimmOutput& cold, bool hasRanks) {
  if (saved.Status != Presence::Present && !hasRanks) return true;
  return cold.Status == Presence::Present &&
         SameBytes<offsetof(DimmOutput, DdrType), offsetof(DimmOutput, EccCapable)>(saved, cold) &&
         SameBytes<offsetof(DimmOutput, Mirrored), offsetof(DimmOutput, Timings)>(saved, cold) &&
         saved.EccCapable <= cold.EccCapable && saved.DataWidth <= (cold.EccCapable ? MaxBytes : DataBytes) &&
         IsWithin(saved.Timings, cold.Timings);
}

// Each DIMM has all the ranks that cold finds on it or none: the mode registers are sent per DIMM, with its first
// rank's shadow, to every rank of the mask, so a second rank without its first would get registers never checked.
bool HasWholeDimmsOf(u8 saved, u8 cold) {
  for (u8 dimm : Indexes(MaxDimms)) {
    const u8 ranks = saved & RankMaskOf(dimm);
    if (ranks != 0 && ranks != (cold & RankMaskOf(dimm))) return false;
  }
  return true;
}

bool IsWithin(const SavedChannel& saved, const ChannelOutput& cold) {
  if (saved.Status != Presence::Present) return true;
  return cold.Status == Presence::Present && saved.PresentDimms <= cold.PresentDimms &&
         HasWholeDimmsOf(saved.ValidRankMask, cold.ValidRankMask) && IsWithin(saved.Timings, cold.Timings) &&
         IsWithin(saved.Dimms[0], cold.Dimms[0], (saved.ValidRankMask & RankMaskOf(0)) != 0) &&
         IsWithin(saved.Dimms[1], cold.Dimms[1], (saved.ValidRankMask & RankMaskOf(1)) != 0);
}

bool ClockIsWithin(const MemInitContext& context, const MemInitSaveData& saved) {
  const MemInitOutputs& cold = context.Outputs;
  return saved.RefClk == cold.RefClk && saved.OddRatio == cold.OddRatio && saved.DataRate <= cold.DataRate &&
         saved.Tck >= cold.Tck && saved.Ratio <= ChooseRatio(context);
}

bool IsWithin(const MemInitContext& context, const MemInitSaveData& saved) {
  const MemInitOutputs& cold = context.Outputs;
  return saved.ProfileVdd.Values == cold.ProfileVdd.Values && saved.DdrType == cold.DdrType &&
         saved.VendorQuirk.Flags == cold.VendorQuirk.Flags && saved.SpdDensityFlag == cold.SpdDensityFlag &&
         saved.XmpTck == cold.XmpTck && (saved.XmpMask & ~cold.XmpMask) == 0 && saved.EccEnabled <= cold.EccEnabled &&
         saved.ControllerChannelCount <= cold.ControllerChannelCount && ClockIsWithin(context, saved) &&
         IsWithin(saved.Channel[0], cold.Channels[0]) && IsWithin(saved.Channel[1], cold.Channels[1]) &&
         IsChoosableAddressList(context, saved.RefreshSettings);
}

// What a cold boot may leave out of MR2, by technology.
constexpr u16 Mr2MayLack[] = {0, Ddr3Mr2::AutoSelfRefresh.Mask, LpddrMr2::SetB.Mask};

[[clang::minsize]] bool IsVrefDqCode(u16 modeRegister) {
  return ((EncodeVrefDqOffset(DecodeVrefDqCode(modeRegister)) ^ modeRegister) & Ddr4Mr6::VrefDq.Mask) == 0;
}

[[clang::minsize]] bool IsWithin(DdrTechnology technology, const RankModeRegisters& saved,
                                 const RankModeRegisters& cold) {
  ModeRegisterMasks moved{};
  moved[DdrMr2::Number] = cold.Mr[DdrMr2::Number] & Mr2MayLack[std::to_underlying(technology)];
  if (!HoldsImpedanceCodes(technology, saved.Mr, moved)) return false;
  if (technology == DdrTechnology::Ddr4) {
    if (!IsVrefDqCode(saved.Mr[Ddr4Mr6::Number]) || !std::ranges::all_of(saved.DeviceMr6, IsVrefDqCode)) return false;
    moved[Ddr4Mr6::Number] |= Ddr4Mr6::VrefDq.Mask;
  }
  for (u8 slot : Indexes(moved.size())) {
    if (((saved.Mr[slot] ^ cold.Mr[slot]) & ~moved[slot]) != 0) return false;
  }
  return true;
}

// Computed at the record's clock and with its timings, with what the later cold steps may find. The record's ranks
// are a part of cold's.
[[clang::minsize]] bool ModeRegistersAreWithin(MemInitContext& context) {
  MemInitOutputs& cold = context.Outputs;
  const MemInitSaveData& saved = context.SaveData;
  cold.DataRate = saved.DataRate;
  cold.HighSpeedMobile = IsHighSpeedMobile(context);
  cold.ActivateCountCapable = true;
  cold.WriteLatencySetB = context.Config().Flags2.WriteLatencySetB;
  for (u8 channel : Indexes(MaxChannels)) cold.Channels[channel].Timings = saved.Channel[channel].Timings;
  if (IsError(ComputeModeRegisters(context))) return false;
  for (u8 index : Indexes(MaxChannels * MaxRanks)) {
    const auto [channel, rank] = RankAt(index);
    const DimmOutput& dimm = saved.Channel[channel].Dimms[rank / RanksPerDimm];
    if (HasBit(saved.Channel[channel].ValidRankMask, rank) &&
        !IsWithin(saved.DdrType, dimm.ModeRegisters[rank % RanksPerDimm], context.ModeRegisters(channel, rank)))
      return false;
  }
  return true;
}

// As the pass began: empty but for what the walker set.
void ForgetDerivation(MemInitContext& context) {
  const MemInitVersion version = context.Outputs.MemInitVersion;
  const bool restarted = context.Outputs.Restarted;
  context.Host().HostSetMem(&context.Outputs, sizeof(MemInitOutputs), 0);
  context.Outputs.Size = sizeof(MemInitOutputs);
  context.Outputs.MemInitVersion = version;
  context.Outputs.Restarted = restarted;
}

}  // namespace

[[clang::minsize]] bool AsksNoMoreThanColdBoot(MemInitContext& context) {
  // The record holds the last pass's choices; the first of two runs slower by design, whatever the record says.
  const u32 pass = std::exchange(context.RegisterCache->Pass, 1);
  const bool within =
      !IsError(SpdProcessingStep(context)) && IsWithin(context, context.SaveData) && ModeRegistersAreWithin(context);
  context.RegisterCache->Pass = pass;
  ForgetDerivation(context);
  return within;
}

bool ClockWithinLimits(const MemInitContext& context) {
  const MemInitOutputs& outputs = context.Outputs;
  return outputs.DataRate <= outputs.FreqLimit &&
         RatioToDataRate(context, outputs.Ratio, outputs.RefClk) <= outputs.FreqLimit;
}

}  // namespace vey::mem
