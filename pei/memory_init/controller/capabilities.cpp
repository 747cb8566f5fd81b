/*
 * Reads the fused capability words of the host bridge and cuts the set-up down to what they
 * permit. MailboxDdrSettingsStep stands apart and may end in a platform reset.
 * DeriveFrequencyLimits needs the DRAM type and the decoded processor, and leaves the rate limit
 * and reference clock in the outputs. CapabilityCheckStep reads the data rate and the selected
 * profile's command rates, so these must be settled before it; it then decides on ECC, measures
 * the channels and disables channels and DIMMs beyond what is permitted. Fuse words pass between
 * helpers by value, results through context.Outputs.
 */
#include "pei/memory_init/controller/capabilities.h"

#include <algorithm>

#include "pei/memory_init/map/address_decode.h"
#include "pei/memory_init/map/host_bridge_access.h"
#include "pei/memory_init/spd/frequency.h"

namespace vey::mem {
namespace {

struct Fuses {
  u32 A, B;

  bool Overclockable() const { return CapabilitiesA::MemoryOverclocking.IsSet(A); }
  bool EccRequired() const { return CapabilitiesA::EccRequired.IsSet(A); }
};

Fuses ReadFuses(const MemInitContext& context) {
  const HostBridgeAccess bridge(context);
  return {bridge.Read<CapabilitiesA>(), bridge.Read<CapabilitiesB>()};
}

// --- The mailbox settings

constexpr u32 ReadDdrSettings = 0x29;
constexpr u32 WriteDdrSettings = 0x2A;
constexpr FieldArray<2, 0> DdrSetting{};

constexpr u16 ResetControlPort = 0xCF9;
// Port 0xCF9 resets when bit 2 goes from 0 to 1, and bit 1 must name the hard reset by then. So
// 0x02 goes first, and 0x06 adds the trigger.
constexpr u8 SelectHardReset = 0x02;
constexpr u8 StartHardReset = 0x06;

// No value means that the mailbox reported a nonzero status, which is not the same as a settings
// word of 0.
std::optional<u32> ReadMailboxSettings(const MemInitContext& context) {
  u32 value = 0, status = 0;
  context.Host().HostMailboxRead(MemInitHostCalls::PcodeMailbox, ReadDdrSettings, &value, &status);
  return status == 0 ? std::optional(value) : std::nullopt;
}

// --- Frequency limits

struct RateLimit {
  u32 DataRate;
  ReferenceClock RefClk;
};

bool HasExtendedRatios(const MemInitContext& context, Fuses fuses) {
  return context.Inputs.CpuFamily == Generation1Desktop && context.Inputs.CpuSteppingCode >= 10 &&
         fuses.Overclockable();
}

// What the ratio field can express.
u32 HighestRate(const MemInitContext& context, ReferenceClock refClk) {
  // ExtendedRatios must be set before this is called. The figures are 31 steps of 100 or 133.33,
  // and 63 steps when extended: 31 * 133.33 is 4133, 63 * 133.33 is 8400.
  const bool extended = context.Outputs.ExtendedRatios;
  if (refClk == ReferenceClock::Mhz100) return extended ? 6300 : 3100;
  return extended ? 8400 : 4133;
}

// Codes 0 and 1 both give 10, and each further code takes one off: 3 gives 8. Early
// Generation1Desktop parts lose one more at code 1 when a channel holds two DIMMs.
u8 FusedRatio133(const MemInitContext& context, u32 capCode) {
  if (capCode == 0) return 10;
  const bool earlyDesktop = context.Inputs.CpuFamily == Generation1Desktop && context.Inputs.CpuSteppingCode < 10;
  return capCode == 1 && earlyDesktop && HasTwoDimmsInAChannel(context) ? 9 : 11 - capCode;
}

// For an overclockable part the ratio field is the sole bound. With a profile other than the
// standard one it takes Outputs.RefClk, which the caller must have chosen already.
RateLimit FusedLimit(const MemInitContext& context, Fuses fuses, u32 capCode) {
  using enum ReferenceClock;
  const bool standard = context.Config().Profile == MemoryProfile::Standard;
  if (fuses.Overclockable()) {
    const ReferenceClock refClk = standard ? Mhz133 : context.Outputs.RefClk;
    return {HighestRate(context, refClk), refClk};
  }
  // Code 0 means no 100 MHz ratios; the rate of 0 then loses the comparison. A tie goes to 133
  // MHz, and so does the standard profile in every case.
  const u32 capCode100 = CapabilitiesB::RateCap100.Get(fuses.B);
  const u32 rate100 = capCode100 != 0 ? RatioToDataRate(context, capCode100 + 6, Mhz100) : 0;
  const u32 rate133 = RatioToDataRate(context, FusedRatio133(context, capCode), Mhz133);
  return !standard && rate100 > rate133 ? RateLimit{rate100, Mhz100} : RateLimit{rate133, Mhz133};
}

// --- The capability check

bool IsTechnologyAllowed(const MemInitContext& context, Fuses fuses) {
  switch (context.Outputs.DdrType) {
    case DdrTechnology::Ddr3: return CapabilitiesA::Ddr3Allowed.IsSet(fuses.A);
    case DdrTechnology::Ddr4: return CapabilitiesB::Ddr4Allowed.IsSet(fuses.B);
    case DdrTechnology::Lpddr3: return CapabilitiesB::Lpddr3Allowed.IsSet(fuses.B);
    default: return true;
  }
}

// The command rate that the lines of a board need depends on the board and on what is fitted, not on the devices'
// timings. A user's profile and a DDR3 XMP profile name a rate of their own; DDR4's XMP profile has no byte for one,
// so the board's rules hold for it as for the standard profile.
bool ProfileNamesCommandRate(const MemInitContext& context) {
  const MemoryProfile profile = context.Config().Profile;
  return profile == MemoryProfile::UserDefined || (profile != MemoryProfile::Standard && !context.IsDdr4());
}

// The fuse outweighs even a profile that names its own rate. DDR4 at 2133 needs 2N on a desktop
// part but not on a mobile one; DDR3 at 1600 needs it just where the channel holds two DIMMs.
// LPDDR3 gets it from the fuse alone.
bool Needs2N(const MemInitContext& context, Fuses fuses, u8 channel) {
  if (CapabilitiesA::Needs2N.IsSet(fuses.A)) return true;
  if (ProfileNamesCommandRate(context)) return false;
  const u32 rate = context.Outputs.DataRate;
  if (context.IsDdr4()) return rate > 2133 || (!context.Inputs.MobileCpu && rate >= 1333);
  return context.IsDdr3() && (rate > 1867 || (context.Channel(channel).PresentDimms == MaxDimms && rate >= 1333));
}

// EccEnabled comes in as the request and goes out as the decision. One present DIMM without ECC
// clears it for the whole controller, unless the fuses demand ECC, in which case the step fails
// there and leaves the rest undone.
MemInitStatus ApplyCommandRateAndEcc(MemInitContext& context, Fuses fuses) {
  MemInitOutputs& outputs = context.Outputs;
  outputs.EccEnabled |= fuses.EccRequired();
  const bool eccAllowed = fuses.EccRequired() || (outputs.EccEnabled && !CapabilitiesA::EccForbidden.IsSet(fuses.A));

  for (u8 channel : PopulatedChannels(context)) {
    TimingSet& timings = context.Timings(channel);
    if (Needs2N(context, fuses, channel) && timings.NMode < 2) timings.NMode = 2;
    for (DimmOutput& dimm : context.Channel(channel).Dimms) {
      if (dimm.Status != Presence::Present) continue;
      dimm.Timings[context.Config().Profile].NMode = timings.NMode;
      if (fuses.EccRequired() && !dimm.EccCapable) {
        dimm.Status = Presence::Disabled;
        return MemStatusUnsupportedModule;
      }
      if (!eccAllowed) dimm.EccCapable = false;
      dimm.DataWidth = dimm.EccCapable ? MaxBytes : DataBytes;
      outputs.EccEnabled &= dimm.EccCapable != 0;
    }
  }

  // Both channels must run at one rate, so the slower one wins: 1 and 2 give 2 for both. A 3 also
  // comes out as 2.
  const u16 commandRate = context.Timings(0).NMode >= 2 || context.Timings(1).NMode >= 2 ? 2 : 1;
  for (u8 channel : Indexes(MaxChannels)) context.Timings(channel).NMode = commandRate;
  outputs.BytesPerChannel = outputs.EccEnabled ? MaxBytes : DataBytes;
  return MemStatusSuccess;
}

// KeepLargestChannel compares the sizes stored here, so this has to run first.
void MeasureChannels(MemInitContext& context) {
  u32& total = context.Outputs.MemoryMap.TotalMemory = 0;
  for (u8 channel : PopulatedChannels(context)) {
    total += context.Channel(channel).ChannelSize = FittedSizeMb(context, channel);
  }
}

// Does nothing unless both channels are populated. The dropped channel and its DIMMs become
// Disabled, which takes them out of the population queries.
void KeepLargestChannel(MemInitContext& context, bool oneDimm) {
  if (PopulatedChannelMask(context) != BothChannelsMask) return;
  auto& [first, second] = context.Outputs.Channels;
  // On equal sizes channel 0 stays, except where one DIMM per channel is the rule and channel 1
  // has fewer. Two DIMMs of 4096 against one of 8192 keep the single one, since KeepLargestDimms
  // would halve the pair.
  const bool keepSecond = second.ChannelSize == first.ChannelSize ? oneDimm && second.PresentDimms < first.PresentDimms
                                                                  : second.ChannelSize > first.ChannelSize;
  ChannelOutput& dropped = keepSecond ? first : second;
  dropped.Status = Presence::Disabled;
  dropped.PresentDimms = 0;
  for (DimmOutput& dimm : dropped.Dimms) {
    if (dimm.Status != Presence::Present) continue;
    dimm.Status = Presence::Disabled;
    dimm.SizeMb = 0;
    dimm.Ranks = 0;
  }
}

// On equal sizes the first DIMM stays.
void KeepLargestDimms(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) {
    auto& [first, second] = context.Channel(channel).Dimms;
    if (first.Status != Presence::Present || second.Status != Presence::Present) continue;
    (second.SizeMb > first.SizeMb ? first : second).Status = Presence::Disabled;
  }
}

// One DIMM with a MaxActivateCode of 0 is enough to clear the flag. With no controller or no DIMM
// it stays true.
void NoteActivateCountCapability(MemInitContext& context) {
  context.Outputs.ActivateCountCapable = true;
  if (context.Outputs.ControllerStatus != Presence::Present) return;
  for (auto [channel, dimm] : PresentDimms(context)) {
    context.Outputs.ActivateCountCapable &= context.Dimm(channel, dimm).MaxActivateCode != 0;
  }
}

}  // namespace

// Success covers a locked part and a mailbox that reports an error too, so a failed change of
// settings does not stop memory init.
MemInitStatus MailboxDdrSettingsStep(MemInitContext& context) {
  if (!CapabilitiesA::MemoryOverclocking.IsSet(HostBridgeAccess(context).Read<CapabilitiesA>()))
    return MemStatusSuccess;
  const std::optional<u32> current = ReadMailboxSettings(context);
  if (!current) return MemStatusSuccess;

  u32 wanted = *current;
  const auto settings = context.Config().MailboxSettings;
  // Replaces the listed settings and keeps the other bits as they were read.
  for (usize index : Indexes(settings.size())) wanted = With(wanted, DdrSetting[index](settings[index]));
  // Once the settings have taken hold, the boot after the reset leaves here; without this check it
  // would reset again.
  if (wanted == *current) return MemStatusSuccess;

  // The new value may show only after the reset, so the second read tells no more than that the mailbox works.
  const MemInitHostCalls& host = context.Host();
  u32 status = 0;
  host.HostMailboxWrite(MemInitHostCalls::PcodeMailbox, WriteDdrSettings, wanted, &status);
  if (status != 0 || !ReadMailboxSettings(context)) return MemStatusSuccess;
  host.HostIoWrite8(ResetControlPort, SelectHardReset);
  host.HostIoWrite8(ResetControlPort, StartHardReset);
  Halt();
}

void DeriveFrequencyLimits(MemInitContext& context) {
  MemInitOutputs& outputs = context.Outputs;
  const Fuses fuses = ReadFuses(context);
  const u32 fusesC = HostBridgeAccess(context).Read<CapabilitiesC>();
  const u32 capCode = context.IsDdr4()     ? CapabilitiesC::Ddr4RateCap.Get(fusesC)
                      : context.IsLpddr3() ? CapabilitiesC::Lpddr3RateCap.Get(fusesC)
                                           : CapabilitiesB::Ddr3RateCap.Get(fuses.B);
  const bool has100Mhz = CapabilitiesB::RateCap100.Get(fuses.B) != 0;
  // HighestRate reads this flag, both directly below and through FusedLimit, so it must be set
  // first.
  outputs.ExtendedRatios = HasExtendedRatios(context, fuses);
  outputs.RefClk100Allowed = has100Mhz && fuses.Overclockable();

  const u32 requested = context.Inputs.DdrFreqLimit;
  outputs.RefClk = has100Mhz ? static_cast<ReferenceClock>(context.Config().RefClkSelect) : ReferenceClock::Mhz133;
  // A request of 0 means no limit. A request of 2133 under a fused limit of 2667 stays 2133 and
  // keeps the configured reference clock; without a request the fused rate and its clock replace
  // both.
  outputs.FreqLimit = requested != 0 ? requested : HighestRate(context, ReferenceClock::Mhz133);
  if (const RateLimit fused = FusedLimit(context, fuses, capCode); fused.DataRate < outputs.FreqLimit) {
    outputs.FreqLimit = fused.DataRate;
    outputs.RefClk = fused.RefClk;
  }
  // The safe rate replaces whatever limit was found above, so TckMin can be derived only after
  // this.
  if (context.IsFirstOfTwoPasses() || context.Config().TwoPassMode == TwoPassMode::FirstOnly) {
    outputs.FreqLimit = SafeDataRate(context);
  }
  outputs.TckMin = GetTckFromFrequency(outputs.FreqLimit);
}

[[clang::minsize]] MemInitStatus CapabilityCheckStep(MemInitContext& context) {
  static constexpr u32 ChannelSizeLimitsMb[] = {32768, 8192, 4096, 2048};
  MemInitOutputs& outputs = context.Outputs;
  const Fuses fuses = ReadFuses(context);
  const u32 devices = HostBridgeAccess(context).Read<DeviceEnable<>>();
  context.SaveData.CapId0A = fuses.A;
  context.SaveData.CapId0B = fuses.B;
  if (!IsTechnologyAllowed(context, fuses)) return MemStatusDdrTypeNotAllowed;

  // Graphics memory is reserved only if the fuses permit the graphics device and it is also
  // enabled.
  const bool hasGraphics = !CapabilitiesA::NoIgd.IsSet(fuses.A) && DeviceEnable<>::Igd.IsSet(devices);
  outputs.GraphicsStolenMb = hasGraphics ? context.Inputs.GraphicsStolenMb : 0;
  outputs.GttMb = hasGraphics ? context.Inputs.GttMb : 0;
  outputs.ChannelSizeLimitMb = ChannelSizeLimitsMb[CapabilitiesA::ChannelSizeLimit.Get(fuses.A)];
  // It is not among the saved data, and only a cold boot derives the frequency limits.
  outputs.ExtendedRatios = HasExtendedRatios(context, fuses);

  RETURN_IF_ERROR(ApplyCommandRateAndEcc(context, fuses));
  MeasureChannels(context);
  const bool oneDimm = CapabilitiesA::OneDimmPerChannel.IsSet(fuses.A) || context.Config().Flags.OneDimmPerChannel ||
                       context.Inputs.MobileCpu;
  if (CapabilitiesA::OneChannel.IsSet(fuses.A)) KeepLargestChannel(context, oneDimm);
  if (oneDimm) KeepLargestDimms(context);
  // This comes last so that DIMMs disabled above no longer count.
  if (context.Config().Flags2.ActivateCountMitigation) NoteActivateCountCapability(context);
  return MemStatusSuccess;
}

}  // namespace vey::mem
