#include "pei/memory_init/setters/initial_vref.h"

#include <optional>

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/compensation.h"
#include "pei/memory_init/controller/impedance.h"
#include "pei/memory_init/controller/lane_timing.h"
#include "pei/memory_init/dram/termination.h"
#include "pei/memory_init/setters/latch.h"
#include "pei/memory_init/setters/write_vref.h"

namespace vey::mem {
namespace {

constexpr u32 SeriesOhms = 15;  // between the bus and each DRAM

// In ohms. Write is 0 when dynamic termination is not in use.
struct Terminations {
  u32 Write = 0;
  u32 Nominal = OhmsOff;
  u32 Park = OhmsOff;
};

constexpr u32 Parallel(u64 a, u64 b) { return (a * b + (a + b) / 2) / (a + b); }
constexpr u32 WithSeries(u32 ohms) { return std::min<u32>(ohms + SeriesOhms, OhmsOff); }

std::optional<Terminations> TerminationsOf(MemInitContext& context, u8 channel, u8 rank, TerminationSource source) {
  if (source == TerminationSource::ModeRegisters) {
    return Terminations{GetDramImpedance(context, channel, rank, OptDramRttWr),
                        GetDramImpedance(context, channel, rank, OptDramRttNom),
                        GetDramImpedance(context, channel, rank, OptDramRttPark)};
  }
  const DimmOdt* odt = GetDimmOdtValues(context, channel, rank / RanksPerDimm);
  if (!odt) return std::nullopt;
  const auto offWhenZero = [](u32 ohms) { return ohms == 0 ? OhmsOff : ohms; };
  return Terminations{odt->RttWr, offWhenZero(odt->RttNom), offWhenZero(odt->RttPark)};
}

// Of the ranks other than the one that is read. Dual-rank DIMMs decide, if there are any.
u32 MeanReadTermination(MemInitContext& context, u8 channel, TerminationSource source) {
  const u8 ranks = context.Channel(channel).ValidRankMask;
  u8 onDualRankDimms = 0;
  for (u8 rank : BitsOf(ranks)) {
    if (context.DimmOfRank(channel, rank).Ranks == RanksPerDimm) onDualRankDimms |= BitAt(rank);
  }
  const u8 counted = onDualRankDimms != 0 ? onDualRankDimms : ranks;
  u32 sum = 0;
  for (u8 rank : BitsOf(counted))
    sum += GetEffectiveTermination(context, channel, rank, TerminationOf::OtherRanks, source);
  return counted == 0 ? 0 : sum / PopCount(counted);
}

// A DRAM pulls the line down through its driver and the series resistor; the Vref code counts 192ths of the supply
// from three quarters of it.
void SetRxVrefFromTermination(MemInitContext& context, u8 channel, u32 termination) {
  constexpr u32 DramDriverOhms = 34 + SeriesOhms;
  const i32 vdd = static_cast<i32>(context.VddMv());
  const i32 middle = static_cast<i32>(vdd * (termination + 2 * DramDriverOhms) / (termination + DramDriverOhms) / 2);
  const i32 code = context.Inputs.MobileCpu || vdd == 0 ? 0 : DivideRounded(768 * middle - 576 * vdd, 4 * vdd);
  for (u8 rank : RanksOf(context, channel)) SetRankReadVref(context, channel, rank, code);
}

// The processor pulls the line down against the termination; the DRAM sees it from behind its series resistor.
void SetDramVrefFromTermination(MemInitContext& context, u8 channel, u8 rank, u32 driver, u32 rttWr, u32 termination) {
  constexpr i32 StepZeroUv = 820'000;
  constexpr i32 StepUv = 7'800;
  // A DRAM makes its VrefDQ as a share of its supply, so the step is the same at a raised voltage.
  constexpr u32 NominalMv = 1200;
  const u32 onBus = NominalMv * (termination + 2 * driver) / (driver + termination) / 2;
  const i32 atDram = static_cast<i32>((onBus * rttWr + SeriesOhms * NominalMv) / (rttWr + SeriesOhms));
  WriteRankVrefDq(context, channel, rank, DivideRounded(1000 * atDram - StepZeroUv, StepUv), Store::Yes);
}

}  // namespace

u16 GetEffectiveTermination(MemInitContext& context, u8 channel, u8 rank, TerminationOf which,
                            TerminationSource source) {
  const bool twoDimms = context.Channel(channel).PresentDimms == MaxDimms;
  const u8 otherDimm = 1 - rank / RanksPerDimm;
  const auto own = TerminationsOf(context, channel, rank, source);
  const auto other = twoDimms ? TerminationsOf(context, channel, otherDimm * RanksPerDimm, source) : Terminations{};
  if (!own || !other) return 0;
  if (context.IsLpddr3()) return OhmsOff;

  u32 others = WithSeries(other->Nominal);
  u32 target = WithSeries(own->Nominal);
  if (context.IsDdr4()) {
    // The second rank of each DIMM is parked.
    u32 parked = context.DimmOfRank(channel, rank).Ranks == 1 ? OhmsOff : WithSeries(own->Park);
    if (twoDimms && context.Dimm(channel, otherDimm).Ranks == RanksPerDimm) {
      parked = Parallel(WithSeries(other->Park), parked);
    }
    others = twoDimms ? Parallel(others, parked) : parked;
    target = OhmsOff;
  }
  if (own->Write != 0) target = own->Write + SeriesOhms;
  return which == TerminationOf::OtherRanks ? others : Parallel(others, target);
}

void InitVrefFromTermination(MemInitContext& context, TerminationSource source) {
  const u32 processor = context.Inputs.CompTargets[std::to_underlying(CompDataOdt)];
  for (u8 channel : PopulatedChannels(context)) {
    const u32 drams = MeanReadTermination(context, channel, source);
    SetRxVrefFromTermination(context, channel, drams == 0 ? 0 : drams * processor / (drams + processor));
  }
}

void InitDramVrefAllRanks(MemInitContext& context) {
  const u32 driver = context.Inputs.CompTargets[std::to_underlying(CompDataDrive)];
  for (auto [channel, rank] : PopulatedRanks(context)) {
    const u32 rttWr = GetDramImpedance(context, channel, rank, OptDramRttWr);
    SetDramVrefFromTermination(context, channel, rank, driver, rttWr == 0 ? OhmsOff : rttWr,
                               GetEffectiveTermination(context, channel, rank));
  }
}

void SetRankReadVref(MemInitContext& context, u8 channel, u8 rank, i8 code) {
  for (u8 byte : ByteLanes(context)) {
    context.Channel(channel).RxVref[byte] = code;
    WriteReadTimingReg(context, {channel, byte}, rank);
  }
  LatchByteSettings(context, {channel, AllBytes}, rank, LatchSide::Receive);
}

}  // namespace vey::mem
