/*
 * Turns the selected profile's timings into the words of the channel's timing and refresh
 * registers. ChannelClocks does the arithmetic for one channel, and the Program functions write
 * its results; the main timing words also go into the register cache. Timings, DataRate, Tck and
 * PeriodPs must be settled before a ChannelClocks is built. ProgramChannelTimings writes the basic
 * words first and then corrects channels with two DIMMs. The I/O latency and round-trip functions
 * write per-rank values from the outputs instead, capped to their limits.
 */
#include "pei/memory_init/controller/channel_timing.h"

#include <algorithm>

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/timing_fields.h"
#include "pei/memory_init/rate_table.h"

namespace vey::mem {
namespace {

struct RefreshPolicy : ChannelRegister<0x4238> {
  static constexpr Field<7, 0> IdleClocks{};
  static constexpr Field<31, 25> LongestInterval{};  // in 1024 clocks
};

struct RefreshTiming : ChannelRegister<0x423C> {
  static constexpr Field<15, 0> Trefi{};
  static constexpr Field<25, 16> Trfc{};
};

struct SelfRefreshExitTiming : ChannelRegister<0x4240> {
  static constexpr Field<11, 0> TxsDll{};
  static constexpr Field<15, 12> TxsOffset{};
  static constexpr Field<25, 16> TzqOper{};
  static constexpr Field<30, 26> Tmod{};
};

struct Refresh4244 : ChannelRegister<0x4244> {
  static constexpr u32 Usual = 0x4000;
};

struct ZqTiming : ChannelRegister<0x4248> {
  static constexpr Field<9, 0> Period{};
  static constexpr Field<19, 10> Tzqcs{};
};

struct Mr2Shadow : ChannelRegister<0x424C> {
  static constexpr Field<13, 0> Mr2{};
  static constexpr FieldArray<14, 14> ExtendedTemperature{};  // by DIMM
};

// Eight transfers at two per clock.
constexpr i32 BurstClocks = 4;
constexpr i32 MaxTurnaround = 54;

// The timings of one channel, and what turns a time into its clocks.
class ChannelClocks {
 public:
  ChannelClocks(const MemInitContext& context, u8 channel)
      : context_(context), t_(context.Timings(channel)), rate_(context.Outputs.DataRate) {}

  u32 Precharge() const {
    using R = PrechargeTiming;
    // LPDDR3 alone has a separate all-bank time. TrpAb must not be below TrcdTrp, because the
    // difference is unsigned.
    const u32 allBanksExtra = context_.IsLpddr3() ? std::min<u32>(t_.TrpAb - t_.TrcdTrp, 3) : 0;
    return R::TrcdTrp(Within(t_.TrcdTrp, 8, 63)) | R::TrpAbExtra(allBanksExtra) | R::Tras(Within(t_.Tras, 28, 64)) |
           R::Trtp(Within(t_.Trtp, 6, 15)) | R::WriteToPrecharge(Within(WriteRecovered(), 23, 96));
  }

  u32 Activate() const {
    using R = ActivateTiming;
    return R::Tfaw(Within(t_.Tfaw, 16, 63)) | R::TrrdSameGroup(Within(context_.IsDdr4() ? t_.TrrdL : t_.Trrd, 4, 15)) |
           R::TrrdOtherGroup(Within(context_.IsDdr4() ? t_.TrrdS : t_.Trrd, 4, 15)) | R::Bit17(true);
  }

  // The timing set counts Cl and Cwl in whole clocks, and their difference is the read delay: 15
  // and 11 give 4. LPDDR3 also needs a write delay: a Cwl of 8 at 1072 ps a clock gives 8 - 4 - 1
  // = 3.
  u32 Odt() const {
    using R = OdtTiming;
    const bool lpddr = context_.IsLpddr3();
    u32 value = R::ReadDelay(std::min(t_.Cl - t_.Cwl, 7)) | R::Cl(Within(t_.Cl, 5, 31)) |
                R::Cwl(Within(t_.Cwl - (lpddr ? 2 : 1), 4, 20)) | R::Field26(std::min(Covering(8'500), 31));
    if (lpddr) value |= R::WriteDelay(std::min<u32>(t_.Cwl - CoveringRoughly(3'500) - 1, 7));
    if (IsFastLpddr()) value |= R::WriteDuration(std::min(CoveringRoughly(1'750) + 1, 7)) | R::Bit31(true);
    if (context_.IsDdr4() && context_.Inputs.CpuFamily == Generation1Desktop) value |= R::WriteDuration(1);
    return value;
  }

  // LPDDR3 takes both tCKE and tXP as 7.5 ns, the other types by data rate. A read must finish
  // before power-down: DDR4 with a Cl of 15 waits 15 + 4 + 1 = 20 clocks, and LPDDR3 adds the
  // strobe delay.
  u32 PowerDown() const {
    static constexpr RateStep Tcke[] = {{1067, 3}, {1600, 4}, {1867, 5}, {2400, 6}, {2800, 7}, {AnyRate, 8}};
    using R = PowerDownTiming;
    const bool lpddr = context_.IsLpddr3();
    const i32 tcke = lpddr ? Covering(7'500) : ValueForRate(Tcke, rate_);
    const i32 txp = lpddr ? Covering(7'500) : GetTxpCycles(context_.Outputs.DdrType, rate_, TrainingCommandRate);
    return R::Tcke(Within(tcke, 4, 15)) | R::Txp(Within(txp, 5, 15)) | R::TxpDll(Within(Covering(24'000), 4, 63)) |
           R::Field14(rate_ < 2133 ? 1 : 2) |
           R::ReadToPowerDown(Within(t_.Cl + BurstClocks + 1 + (lpddr ? Covering(LpddrStrobeDelayPs) : 0), 4, 95)) |
           R::WriteToPowerDown(std::min(WriteRecovered(), 95));
  }

  // Another bank group can follow as soon as the burst ends. Another rank or DIMM needs extra
  // clocks, as a different device takes over the data strobes.
  u32 ReadToReadGaps() const {
    const bool lpddr = context_.IsLpddr3();
    return ReadToRead::Of(SameGroupGap(), BurstClocks, lpddr ? 7 : 6, lpddr ? 8 : 7);
  }

  // Read data comes Cl after its command and write data Cwl after, so the difference plus the bus
  // turn keeps them apart. At 2133 with 15 and 11 that is 4 + 9 = 13, and 14 to the other DIMM.
  u32 ReadToWriteGaps() const {
    const i32 busTurn =
        context_.IsLpddr3() ? CoveringRoughly(LpddrStrobeDelayPs) + 6 : 7 + (rate_ > 1067) + (rate_ > 1600);
    const i32 gap = t_.Cl - t_.Cwl + busTurn;
    const i32 sameDimm = std::min(gap, MaxTurnaround);
    return ReadToWrite::Of(sameDimm, sameDimm, sameDimm, std::min(gap + 1, MaxTurnaround));
  }

  // Twtr binds just the rank that was written, so another rank waits only for the bus. A Cwl of 11
  // with a TwtrL of 8 gives 25 in the same group; with a Cl of 15 the other rank comes to 3 and is
  // raised to 4.
  u32 WriteToReadGaps() const {
    const i32 sameGroup = t_.Cwl + (context_.IsDdr4() ? t_.TwtrL : t_.Twtr) + 6;
    const i32 otherGroup = t_.Cwl + (context_.IsDdr4() ? t_.TwtrS : t_.Twtr) + 6;
    const i32 otherRank = context_.IsLpddr3() ? 8 : Within(t_.Cwl - t_.Cl + 7, 4, MaxTurnaround);
    return WriteToRead::Of(std::min(sameGroup, 86), std::min(otherGroup, MaxTurnaround), otherRank, otherRank);
  }

  u32 WriteToWriteGaps() const {
    const i32 otherRank = IsFastLpddr() ? 9 : 7;
    return WriteToWrite::Of(SameGroupGap(), BurstClocks, otherRank, otherRank);
  }

  // Refreshes may be put off for just under nine intervals.
  FieldValues<u32> RefreshLimits() const {
    // 89 / 10240 is 8.9 intervals in units of 1024 clocks. A Trefi of 8320 gives 72; rounding down
    // keeps the limit on the early side.
    return RefreshPolicy::LongestInterval(std::min<u32>(Trefi() * 89 / 10240, 127)) | RefreshPolicy::IdleClocks(0x40);
  }

  u32 Refresh() const { return RefreshTiming::Trefi(Trefi()) | RefreshTiming::Trfc(std::min<u32>(t_.Trfc, 1023)); }

  // The refresh interval is the one time that the devices need at most, not at least: a clock that locked slower than
  // the timings were counted for must not stretch it, so it is counted again on the clock that runs.
  u32 Trefi() const {
    const u64 running = context_.Outputs.Tck;
    // 8320 clocks counted at 937.5 ps become 7800 on a clock of 1000 ps. A faster clock leaves the
    // count alone, which only shortens the interval. The product needs 64 bits.
    return running > t_.Tck ? static_cast<u32>(u64{t_.Trefi} * t_.Tck / running) : t_.Trefi;
  }

  u32 SelfRefreshExit() const {
    static constexpr RateStep Ddr4DllLock[] = {{1867, 597}, {2400, 768}, {AnyRate, 1024}};
    static constexpr RateStep Ddr3ZqLong[] = {{1600, 256}, {1867, 299}, {2133, 342},   {2400, 384},
                                              {2667, 427}, {2933, 470}, {AnyRate, 512}};
    static constexpr RateStep Ddr3Tmod[] = {{1600, 12}, {1867, 14}, {2133, 16}, {2400, 18},   {2667, 20},
                                            {2800, 21}, {2933, 22}, {3000, 23}, {AnyRate, 24}};
    const i32 tenNs = Covering(10'000);
    // DDR4 and DDR3 wait for the DLL to lock, a count of clocks; LPDDR3 waits for 10 ns and a
    // refresh.
    const u32 exit = ByTechnology(ValueForRate(Ddr4DllLock, rate_), 512, tenNs + t_.Trfc);
    // ByTechnology is a plain function, so all three arguments are evaluated for each type.
    // ClockPs must therefore not be 0, even for DDR4.
    const u32 zqLong = ByTechnology(512, ValueForRate(Ddr3ZqLong, rate_), 360'000 / context_.ClockPs());
    using R = SelfRefreshExitTiming;
    return R::TxsDll(std::min(exit, R::TxsDll.Max)) | R::TxsOffset(Within(tenNs - 8, 0, 15)) |
           R::TzqOper(std::min(zqLong, R::TzqOper.Max)) |
           R::Tmod(context_.IsDdr4() ? 24 : ValueForRate(Ddr3Tmod, rate_));
  }

  u32 Zq() const {
    // DDR3 takes 80 ns but never less than 64 clocks: 64 at 1.25 ns a clock, 86 at 0.9375 ns.
    return ZqTiming::Tzqcs(ByTechnology(128, std::max(Covering(80'000), 64), Covering(90'000))) |
           ZqTiming::Period(context_.IsLpddr3() ? 256 : 128);
  }

 private:
  // The slowest command rate, so that the DDR3 tXP from GetTxpCycles is long enough whichever rate
  // is in use.
  static constexpr u8 TrainingCommandRate = 3;
  static constexpr u32 LpddrStrobeDelayPs = 5'500;  // tDQSCK at most

  static i32 Within(i32 value, i32 low, i32 high) { return std::clamp(value, low, high); }
  // Rounds up so that a minimum time is never cut short. Tck is in femtoseconds, hence the factor
  // of 1000; the 32-bit product holds times up to about 4.29 microseconds.
  i32 Covering(u32 picoseconds) const { return DivideRoundingUp(picoseconds * 1000, t_.Tck); }
  // With the clock period cut to whole picoseconds.
  i32 CoveringRoughly(u32 picoseconds) const { return DivideRoundingUp(picoseconds, context_.ClockPs()); }

  u32 ByTechnology(u32 ddr4, u32 ddr3, u32 lpddr3) const {
    return context_.IsDdr4() ? ddr4 : context_.IsDdr3() ? ddr3 : lpddr3;
  }
  bool IsFastLpddr() const { return context_.IsLpddr3() && context_.Outputs.HighSpeedMobile; }
  // From the write command: its latency, the burst, then the recovery time.
  i32 WriteRecovered() const { return t_.Cwl + BurstClocks + t_.Twr; }

  i32 SameGroupGap() const {
    // The devices need tCCD_L by data rate: one clock more for each range, to 8 above 2666 MT/s.
    static constexpr RateStep TccdL[] = {{1333, 4}, {1867, 5}, {2400, 6}, {2667, 7}, {AnyRate, 8}};
    return context_.IsDdr4() ? ValueForRate(TccdL, rate_) : BurstClocks;
  }

  const MemInitContext& context_;
  // A copy, so later changes to the context's timings do not reach this object, while Outputs.Tck
  // is read afresh through context_.
  const TimingSet t_;
  const u32 rate_;
};

// Leaves write leveling room to move each rank by whole clocks in both directions.
u32 InitialWriteLatencyAdjust(u32 odtTiming) {
  // Both cases start at a net shift of one clock: 2 less the early one, or plain 1. The early
  // start allows two steps down and one up, the other one step down and two up.
  const bool early = OdtTiming::Cwl.Get(odtTiming) >= 7;
  u32 value = WriteLatencyAdjust::OneClockEarly(early);
  for (u8 rank : Indexes(MaxRanks)) value |= WriteLatencyAdjust::Rank[rank](early ? 2 : 1);
  return value;
}

void ProgramTimingsOf(MemInitContext& context, u8 channel) {
  const ChannelClocks clocks(context, channel);
  RegisterCache::Channel& cache = context.ChannelCache(channel);
  McWrite<PrechargeTiming>(context, channel, cache.PrechargeTiming = clocks.Precharge());
  McWrite<ActivateTiming>(context, channel, cache.ActivateTiming = clocks.Activate());
  McWrite<OdtTiming>(context, channel, cache.OdtTiming = clocks.Odt());
  McWrite<ReadToRead>(context, channel, cache.ReadToRead = clocks.ReadToReadGaps());
  McWrite<ReadToWrite>(context, channel, cache.ReadToWrite = clocks.ReadToWriteGaps());
  McWrite<WriteToRead>(context, channel, cache.WriteToRead = clocks.WriteToReadGaps());
  McWrite<WriteToWrite>(context, channel, cache.WriteToWrite = clocks.WriteToWriteGaps());
  McWrite<PowerDownTiming>(context, channel, clocks.PowerDown());
  // Reads the ODT word back from the cache, so it must follow the line that stores it.
  McWrite<WriteLatencyAdjust>(context, channel, InitialWriteLatencyAdjust(cache.OdtTiming));
}

// A small-outline DIMM of raw card F beside one of another card.
bool MixesRawCardF(const PerDimm<DimmOutput>& dimms) {
  constexpr u8 RawCardF = 5;
  const auto smallOutline = [](const DimmOutput& dimm) {
    return dimm.ModuleType == ModuleTypes::SoDimm || dimm.ModuleType == ModuleTypes::Ddr3EccSoDimm;
  };
  // True if exactly one of the two is card F; two of them, or none, do not count as mixed. Raw
  // card codes count from 0 for A.
  return std::ranges::any_of(dimms, smallOutline) && (dimms[0].RawCard == RawCardF) != (dimms[1].RawCard == RawCardF);
}

void AdjustForTwoDimms(MemInitContext& context, u8 channel) {
  const auto setReadOdt = [&](i8 clocks) {
    SetTimingField(context, {channel, 0}, TimingField::ReadOdtDuration, clocks, Store::Yes);
  };
  // A mixed pair also gets one more clock on the gaps after a read. Returning here keeps the
  // general setting from replacing the 7.
  if (MixesRawCardF(context.Channel(channel).Dimms)) {
    setReadOdt(7);
    ApplyTurnaroundDelta(context, channel, TurnaroundGroup::AfterRead, 1);
    return;
  }
  setReadOdt(6);
  if (context.IsDesktopFamily()) setReadOdt(8);
}

}  // namespace

void ProgramChannelTimings(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) ProgramTimingsOf(context, channel);
  // A separate pass, so that the basic words are written and cached before a correction changes
  // them.
  for (u8 channel : PopulatedChannels(context)) {
    const ChannelOutput& output = context.Channel(channel);
    if (output.PresentDimms == MaxDimms && output.ValidRankMask != 0) AdjustForTwoDimms(context, channel);
  }
}

void ProgramRefreshTimings(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) {
    const ChannelClocks clocks(context, channel);
    // An update, because RefreshPolicy has bits outside these two fields that must keep their
    // values; the other registers are written whole.
    McUpdate<RefreshPolicy>(context, channel, clocks.RefreshLimits());
    McWrite<RefreshTiming>(context, channel, clocks.Refresh());
    McWrite<SelfRefreshExitTiming>(context, channel, clocks.SelfRefreshExit());
    McWrite<ZqTiming>(context, channel, clocks.Zq());
    McWrite<Refresh4244>(context, channel, Refresh4244::Usual);
  }
}

void ProgramIoLatency(MemInitContext& context, u8 channel) {
  using R = IoLatencyConfig;
  const ChannelOutput& trained = context.Channel(channel);
  u32 value = R::Offset(std::min(trained.IoLatencyOffset, R::Offset.Max)) | R::Field24(14);
  // Capping differs from cutting off high bits: an offset of 130 becomes 127 above, where seven
  // bits alone would leave 2. Ranks that are absent are written too.
  for (u8 rank : Indexes(MaxRanks)) value |= R::Rank[rank](std::min(trained.IoLatency[rank], MaxIoLatency));
  McWrite<R>(context, channel, value);
}

void ProgramRoundTrip(MemInitContext& context, u8 channel) {
  u32 value = 0;
  for (u8 rank : Indexes(MaxRanks)) {
    value |= RoundTripLatency::Rank[rank](std::min(context.Channel(channel).RoundTrip[rank], MaxRoundTrip));
  }
  McWrite<RoundTripLatency>(context, channel, value);
}

// The Mr2 field is shared by the channel, so the last DIMM programmed determines it, while the
// temperature bit belongs to one DIMM. That bit is set for a module with Srt but no Asr; otherwise
// it is left as it was, not cleared.
void ProgramMr2Shadow(MemInitContext& context, u8 channel, u8 dimm, u16 mr2) {
  const DimmOutput& module = context.Dimm(channel, dimm);
  auto fields = Mr2Shadow::Mr2(mr2);
  if (module.Srt && !module.Asr) fields = fields | Mr2Shadow::ExtendedTemperature[dimm](1);
  McUpdate<Mr2Shadow>(context, channel, fields);
}

// The command rate matters for DDR3 up to 1867 alone. At 1600 a rate of 2 gives 6 and a rate of 3
// gives 7; at 1867 a rate of 3 gives 7 where the table has 6.
u8 GetTxpCycles(DdrTechnology technology, u32 dataRate, u8 commandRate) {
  static constexpr RateStep Txp[] = {{1600, 5}, {1867, 6}, {2133, 7}, {AnyRate, 8}};
  if (technology == DdrTechnology::Ddr3) {
    if (dataRate <= 1600) return commandRate + 4;
    if (dataRate <= 1867 && commandRate > 2) return 7;
  }
  return ValueForRate(Txp, dataRate);
}

}  // namespace vey::mem
