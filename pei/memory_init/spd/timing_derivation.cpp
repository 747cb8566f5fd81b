#include "pei/memory_init/spd/timing_derivation.h"

#include <limits>

#include "pei/memory_init/spd/dimm_profile.h"
#include "pei/memory_init/spd/frequency.h"

namespace vey::mem {
namespace {

using Timing = u16 TimingSet::*;

constexpr u8 XmpIndex(MemoryProfile profile) { return profile == MemoryProfile::Xmp2 ? 1 : 0; }

// The next whole clock, except that an excess of less than 1 % is forgiven: SPD times are rounded.
constexpr u16 ToClocks(u64 time, u32 tck) {
  if (tck == 0) return 0;
  return std::min<u64>((time + tck - tck / 100 - 1) / tck, std::numeric_limits<u16>::max());
}

// One profile, over all the DIMMs in use.
class Profile {
 public:
  Profile(MemInitContext& context, MemoryProfile id) : Context(context), Id(id) {}

  bool IsSelected() const { return Id == Context.Config().Profile; }
  bool IsDdr3Xmp() const { return IsXmp(Id) && Context.IsDdr3(); }
  const TimingSet& Timings() const { return Context.Channel(0).Timings[Id]; }
  u16 Clocks(u64 time) const { return ToClocks(time, Timings().Tck); }

  // No channel counts as populated yet.
  MaskRange<DimmAt> Slots() const {
    u32 mask = 0;
    for (auto [channel, dimm] : AllSlots()) {
      if (Context.Dimm(channel, dimm).Status == Presence::Present) mask |= BitAt(channel * MaxDimms + dimm);
    }
    return MaskRange<DimmAt>(mask);
  }
  DimmProfile Dimm(ChannelDimm slot) const { return {Context, slot, Id}; }

  // DIMMs that disagree about an XMP value lose their XMP profiles.
  u64 Largest(auto valueOf) const {
    std::optional<u64> largest;
    for (const ChannelDimm slot : Slots()) {
      const u64 value = valueOf(Dimm(slot));
      if (IsXmp(Id) && largest && value != *largest) Context.Outputs.XmpMask = 0;
      largest = std::max(largest.value_or(0), value);
    }
    return largest.value_or(0);
  }
  u64 LongestTime(const SpdTimes& times) const {
    return Largest([&](const DimmProfile& dimm) { return dimm.Time(times); });
  }

  // The user gives every slot the same timings; 0 leaves one to the SPD.
  u16 UserValue(Timing timing) const {
    return Id == MemoryProfile::UserDefined ? Context.Inputs.Channels[0].Dimms[0].UserTimings.*timing : 0;
  }
  u16 UserValueOr(Timing timing, u16 derived) const { return UserValue(timing) != 0 ? UserValue(timing) : derived; }

  template <typename T>
  void Set(T TimingSet::* timing, std::type_identity_t<T> value) const {
    for (ChannelOutput& channel : Context.Outputs.Channels) channel.Timings[Id].*timing = value;
    for (auto [channel, dimm] : Slots()) Context.Dimm(channel, dimm).Timings[Id].*timing = value;
  }

  MemInitContext& Context;
  const MemoryProfile Id;
};

// --- Frequency and latencies

bool DeriveTimebases(const Profile& profile) {
  for (const ChannelDimm slot : profile.Slots()) {
    profile.Context.Channel(slot.Channel).Timebases[slot.Dimm][profile.Id] = profile.Dimm(slot).ReadTimebase();
  }
  return true;
}

bool HasUserRatio(const Profile& profile) {
  return profile.Id == MemoryProfile::UserDefined && profile.Context.Config().RatioSelect != 0;
}

void AdoptFrequency(const Profile& profile, const Frequency& frequency) {
  profile.Set(&TimingSet::Tck, frequency.Tck);
  if (!profile.IsSelected()) return;
  MemInitOutputs& outputs = profile.Context.Outputs;
  outputs.Tck = frequency.Tck;
  outputs.DataRate = frequency.DataRate;
  if (!HasUserRatio(profile)) outputs.OddRatio = frequency.Odd;
}

// 0 when a DIMM gives none.
u64 RequestedTck(const Profile& profile) {
  const MemInitContext& context = profile.Context;
  if (HasUserRatio(profile)) return RatioToTck(context, context.Config().RatioSelect, context.Outputs.RefClk);
  for (const ChannelDimm slot : profile.Slots()) {
    if (profile.Dimm(slot).Time(spd_times::Tck) == 0) return 0;
  }
  return profile.LongestTime(spd_times::Tck);
}

bool DeriveTck(const Profile& profile) {
  MemInitOutputs& outputs = profile.Context.Outputs;
  const u64 requested = RequestedTck(profile);
  if (requested == 0 || !std::in_range<u32>(requested)) return false;
  if (IsXmp(profile.Id)) outputs.XmpTck[XmpIndex(profile.Id)] = profile.Dimm(*profile.Slots()).Time(spd_times::Tck);

  const u32 tck = std::max<u32>(requested, outputs.TckMin);
  std::optional<Frequency> frequency = GetFrequencyFromTck(outputs.RefClk, tck);
  if (!frequency) return false;

  if (IsXmp(profile.Id) && outputs.RefClk == ReferenceClock::Mhz133 && outputs.RefClk100Allowed) {
    const auto other = GetFrequencyFromTck(ReferenceClock::Mhz100, tck);
    if (other && other->Tck < frequency->Tck) {
      frequency = other;
      if (profile.IsSelected()) outputs.RefClk = ReferenceClock::Mhz100;
    }
  }
  AdoptFrequency(profile, *frequency);
  return true;
}

// Lowers the frequency until a latency that every DIMM supports covers tAA.
bool DeriveCl(const Profile& profile) {
  constexpr u64 MaxTaa = 20'000'000;
  const MemInitContext& context = profile.Context;
  if (profile.Timings().Tck == 0) return false;

  const u16 maxCl = context.IsDdr3() ? 18 : context.IsDdr4() ? 24 : 40;
  const u64 taa = profile.LongestTime(spd_times::Taa);
  const auto encodable = [&](u16 cl) -> u16 { return context.IsDdr4() && cl == 23 ? 24 : cl; };
  u16 cl = encodable(profile.UserValueOr(&TimingSet::Cl, profile.Clocks(taa)));
  if (context.Config().Profile == MemoryProfile::UserDefined) {
    profile.Set(&TimingSet::Cl, std::min(cl, maxCl));
    return true;
  }

  u64 supported = ~u64{0};
  for (const ChannelDimm slot : profile.Slots()) supported &= profile.Dimm(slot).SupportedCls();
  for (;;) {
    for (; cl <= maxCl; ++cl) {
      if (!HasBit(supported, cl) || u64{cl} * profile.Timings().Tck > MaxTaa) continue;
      profile.Set(&TimingSet::Cl, cl);
      return true;
    }
    const auto slower = GetSlowerFrequency(context.Outputs.RefClk, profile.Timings().Tck, context.Outputs.OddRatio);
    if (!slower) return false;
    AdoptFrequency(profile, *slower);
    cl = encodable(profile.Clocks(taa));
  }
}

struct CwlRow {
  u32 MaxTck;
  u8 Cwl;
  u8 ShortBelowCl = 0;  // a CL below this takes ShortCwl
  u8 ShortCwl = 0;
};
// Rows by the longest clock that takes them. A speed bin's CWL holds from the bin's own shortest clock up to that of
// the next slower bin, so a clock between two bins needs no less than the faster bin's least CWL: with fewer clocks
// than their bin needs, the devices corrupt what is written. DDR4 lists two CWLs for each bin; with a long CL a clock
// between two bins runs the slower bin's longer one, which is no less than the faster bin's least.
constexpr CwlRow Ddr4Cwls[] = {{769'231, 18},           {833'333, 16, 16, 14},  {938'000, 14}, {1'071'429, 12},
                               {1'249'999, 11, 11, 10}, {1'250'000, 11, 11, 9}, {1'875'000, 9}};
// DDR3-1866's shortest clock is 1.07 ns.
constexpr CwlRow Ddr3Cwls[] = {{1'069'999, 10}, {1'249'999, 9}, {1'499'999, 8},
                               {1'875'000, 7},  {2'499'999, 6}, {2'500'000, 5}};
constexpr CwlRow Lpddr3Cwls[] = {{1'071'429, 9}, {1'500'000, 7}, {1'666'667, 6}};
constexpr u32 MaxDdr4XmpTck = 1'500'000;

// 0 for a clock that is slower than the table.
u16 LookUpCwl(std::span<const CwlRow> rows, const TimingSet& timings) {
  for (const CwlRow& row : rows) {
    if (timings.Tck <= row.MaxTck) return timings.Cl < row.ShortBelowCl ? row.ShortCwl : row.Cwl;
  }
  return 0;
}

u16 CwlFromSpd(const Profile& profile) {
  const TimingSet& timings = profile.Timings();
  if (profile.IsDdr3Xmp()) return profile.Clocks(profile.LongestTime(spd_times::Tcwl));
  if (profile.Context.IsDdr3()) return LookUpCwl(Ddr3Cwls, timings);
  if (profile.Context.IsDdr4())
    return IsXmp(profile.Id) && timings.Tck > MaxDdr4XmpTck ? 0 : LookUpCwl(Ddr4Cwls, timings);
  if (const u16 cwl = LookUpCwl(Lpddr3Cwls, timings)) return cwl;

  // Slow LPDDR3 is given the mode register of 1333 MT/s, and so has its latencies.
  profile.Set(&TimingSet::Cl, 10);
  return 7;
}

bool DeriveCwl(const Profile& profile) {
  const u16 user = profile.UserValue(&TimingSet::Cwl);
  profile.Set(&TimingSet::Cwl, user != 0 ? user : CwlFromSpd(profile));
  return true;
}

// --- The other timings

u16 UserOrSpdClocks(const Profile& profile, Timing timing, const SpdTimes& times) {
  return profile.UserValueOr(timing, profile.Clocks(profile.LongestTime(times)));
}

template <Timing Result, const SpdTimes& Times>
bool Derive(const Profile& profile) {
  profile.Set(Result, UserOrSpdClocks(profile, Result, Times));
  return true;
}

// The controller has no use for tRC, but XMP profiles must agree in it.
bool CompareTrc(const Profile& profile) {
  profile.LongestTime(spd_times::Trc);
  return true;
}

bool DeriveTrefi(const Profile& profile) {
  // A DDR3 XMP profile counts it in thousands of timebases.
  const u64 trefiPs = profile.LongestTime(spd_times::Trefi) / (profile.IsDdr3Xmp() ? 1 : 1000);
  const u32 tckPs = profile.Timings().Tck / 1000;
  const u64 clocks = tckPs != 0 ? DivideRoundingUp(trefiPs, tckPs) : 0;
  profile.Set(&TimingSet::Trefi,
              profile.UserValueOr(&TimingSet::Trefi, std::min<u64>(clocks, std::numeric_limits<u16>::max())));
  return true;
}

// The controller has one field for tRCD and tRP.
bool DeriveTrp(const Profile& profile) {
  const u16 trcd = profile.Timings().TrcdTrp;
  profile.Set(&TimingSet::TrcdTrp, std::max(trcd, UserOrSpdClocks(profile, &TimingSet::TrcdTrp, spd_times::Trp)));
  return true;
}

// The controller can add up to three clocks to tRP.
bool DeriveTrpAb(const Profile& profile) {
  profile.Set(&TimingSet::TrpAb, profile.Largest([&](const DimmProfile& dimm) {
    const u16 clocks = profile.Clocks(dimm.Time(spd_times::TrpAb));
    return clocks > 3 && clocks <= profile.Timings().TrcdTrp + 3 ? clocks : 0;
  }));
  return true;
}

bool DeriveTrrd(const Profile& profile) {
  profile.Set(&TimingSet::Trrd, std::max<u16>(UserOrSpdClocks(profile, &TimingSet::Trrd, spd_times::Trrd), 4));
  return true;
}

// DDR4's MR0 has one code for tWR and tRTP, and none for 22 and 11 clocks.
bool DeriveTrtp(const Profile& profile) {
  u16 clocks = profile.Clocks(profile.LongestTime(spd_times::Trtp));
  if (profile.Context.IsDdr4()) clocks = clocks > 10 ? 12 : std::max<u16>(clocks, 5);
  if (profile.Context.IsLpddr3()) clocks = std::max<u16>(clocks, 4);
  profile.Set(&TimingSet::Trtp, profile.UserValueOr(&TimingSet::Trtp, clocks));
  return true;
}

bool DeriveTwr(const Profile& profile) {
  u16 clocks = profile.Clocks(profile.LongestTime(spd_times::Twr));
  if (profile.Context.IsDdr4()) clocks = clocks > 20 ? 24 : std::max<u16>(AlignUp(clocks, 2), 10);
  if (profile.Context.IsLpddr3() && clocks > 12) clocks = std::min<u16>(AlignUp(clocks, 2), 16);
  clocks = profile.UserValueOr(&TimingSet::Twr, clocks);
  if (profile.Context.IsDdr3() && clocks > 8 && clocks < 16) clocks = AlignUp(clocks, 2);
  profile.Set(&TimingSet::Twr, clocks);
  return true;
}

bool DeriveNMode(const Profile& profile) {
  u16 clocks = 1;
  if (profile.IsDdr3Xmp()) clocks = profile.Clocks(profile.LongestTime(spd_times::NMode));
  profile.Set(&TimingSet::NMode, profile.UserValueOr(&TimingSet::NMode, clocks != 0 ? clocks : 2));
  return true;
}

bool DeriveVdd(const Profile& profile) {
  constexpr u32 MinVddMv = 1100;
  const u32 userMv = profile.Id == MemoryProfile::UserDefined ? profile.Context.Config().UserVdd : 0;
  const u32 mv = userMv != 0 ? userMv : profile.Largest([](const DimmProfile& dimm) { return dimm.VddMv(); });
  profile.Context.Outputs.ProfileVdd[profile.Id] = IsXmp(profile.Id) ? mv : std::max(mv, MinVddMv);
  return true;
}

// Each may rest on those before it. False means that the profile cannot be run.
constexpr std::array<bool (*)(const Profile&), 24> TimingDerivationTable = {
    DeriveTimebases,
    DeriveTck,
    DeriveCl,
    DeriveCwl,
    Derive<&TimingSet::Tras, spd_times::Tras>,
    Derive<&TimingSet::TrcdTrp, spd_times::Trcd>,
    CompareTrc,
    DeriveTrefi,
    Derive<&TimingSet::Trfc, spd_times::Trfc>,
    DeriveTrp,
    DeriveTrpAb,
    Derive<&TimingSet::Tfaw, spd_times::Tfaw>,
    DeriveTrrd,
    DeriveTrtp,
    DeriveTwr,
    Derive<&TimingSet::Twtr, spd_times::Twtr>,
    Derive<&TimingSet::Trfc2, spd_times::Trfc2>,
    Derive<&TimingSet::Trfc4, spd_times::Trfc4>,
    Derive<&TimingSet::TrrdL, spd_times::TrrdL>,
    Derive<&TimingSet::TrrdS, spd_times::TrrdS>,
    Derive<&TimingSet::TwtrL, spd_times::TwtrL>,
    Derive<&TimingSet::TwtrS, spd_times::TwtrS>,
    DeriveNMode,
    DeriveVdd,
};

}  // namespace

bool IsProfileAvailable(const MemInitContext& context, MemoryProfile profile) {
  return !IsXmp(profile) || HasBit(context.Outputs.XmpMask, XmpIndex(profile));
}

bool DropUnavailableProfile(MemInitContext& context) {
  if (IsProfileAvailable(context, context.Config().Profile)) return false;
  context.Config().Profile = MemoryProfile::Standard;
  return true;
}

bool DeriveTimings(MemInitContext& context) {
  for (const auto derive : TimingDerivationTable) {
    for (const MemoryProfile id : AllProfiles) {
      const Profile profile(context, id);
      if (!IsProfileAvailable(context, id) || derive(profile)) continue;
      if (profile.IsSelected()) return false;
      // A profile that nobody asked for must not stop the boot.
      if (IsXmp(id)) context.Outputs.XmpMask &= ~BitAt(XmpIndex(id));
    }
  }
  return true;
}

}  // namespace vey::mem
