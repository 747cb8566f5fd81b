#include "pei/memory_training/optimizer/termination_candidates.h"

namespace vey::mem {
namespace {

// JEDEC field codes.
constexpr u8 Ddr4RttValues[] = {0, 4, 2, 6, 1, 5, 3, 7};  // off, 240, 120, 80, 60, 48, 40, 34 ohms
constexpr u8 Ddr4RttWrValues[] = {3, 2, 1, 4};            // high impedance, 240, 120, 80
constexpr u8 Ddr3RttNomValues[] = {0, 2, 1, 3, 5, 4};     // off, 120, 60, 40, 30, 20
constexpr u8 Ddr3RttWrValues[] = {0, 2, 1};               // off, 120, 60
constexpr u8 Lpddr3OdtValues[] = {0, 3, 2};               // off, 240, 120

constexpr OptSettingCode OnlyRttWr[] = {OptDramRttWr};
constexpr OptSettingCode OnlyJoint[] = {OptDramRttJoint};
constexpr OptSettingCode RttNomThenRttWr[] = {OptDramRttNomOther, OptDramRttWr};
constexpr OptSettingCode JointThenRttPark[] = {OptDramRttJoint, OptDramRttParkOther};

using Values = std::span<const u8>;

Values RttWrValues(const MemInitContext& context) {
  if (context.IsLpddr3()) return Values(Lpddr3OdtValues).first(context.Outputs.HighSpeedMobile ? 3 : 1);
  if (context.IsDdr3()) return Ddr3RttWrValues;
  const bool needsStrongRttWr = context.Outputs.VendorQuirk.Flags[2] != 0;
  return Values(Ddr4RttWrValues).last(needsStrongRttWr ? 2 : 4);
}

Values RttNomValues(const MemInitContext& context) {
  return context.IsDdr4() ? Values(Ddr4RttValues) : Ddr3RttNomValues;
}
Values RttParkValues(const MemInitContext& context) { return context.IsDdr4() ? Values(Ddr4RttValues) : Values(); }

}  // namespace

CandidateGrid::CandidateGrid(const MemInitContext& context, u8 dimm, OptSettingCode code) : dimm_(dimm) {
  switch (code) {
    case OptDramRttWr: Add(code, RttWrValues(context)); break;
    case OptDramRttNom:
    case OptDramRttNomOther: Add(code, RttNomValues(context)); break;
    case OptDramRttPark:
    case OptDramRttParkOther: Add(code, RttParkValues(context)); break;
    default: AddJointSettings(context);
  }
}

void CandidateGrid::AddJointSettings(const MemInitContext& context) {
  const Values rttWr = RttWrValues(context);
  if (context.IsDdr4() && !HasTwoDimmsInAChannel(context)) {
    Add(OptDramRttWr, rttWr);
    Add(OptDramRttPark, RttParkValues(context));
  } else if (context.IsDdr4() && dimm_ == 0) {
    // All three at once would be too many: with two DIMMs the idle ranks terminate strongly, the written one weakly.
    Add(OptDramRttNomOther, RttNomValues(context).last(5));
    Add(OptDramRttWr, rttWr.first(2));
    Add(OptDramRttPark, RttParkValues(context).last(5));
  } else {
    Add(OptDramRttNomOther, RttNomValues(context));
    Add(OptDramRttWr, context.IsDdr3() && context.Inputs.DesktopCpu ? rttWr.subspan(1) : rttWr);
  }
}

u8 CandidateGrid::Count() const {
  u8 count = 1;
  for (const Setting& setting : Settings()) count *= setting.Values.size();
  return count;
}

void CandidateGrid::Apply(MemInitContext& context, u8 channel, u8 index) const {
  for (const auto& [code, values] : Settings()) {
    SetOptimizerSetting(context, {channel, 0}, RankMaskOf(dimm_), code, values[index % values.size()], Store::Yes);
    index /= values.size();
  }
}

std::span<const OptSettingCode> TerminationSweeps(const MemInitContext& context, u8 dimm) {
  const bool desktop = context.Inputs.DesktopCpu;
  if (context.IsLpddr3()) return OnlyRttWr;
  if (!HasTwoDimmsInAChannel(context)) return context.IsDdr4() && desktop ? OnlyJoint : OnlyRttWr;
  if (!desktop) return RttNomThenRttWr;
  if (context.IsDdr4() && dimm == 0) return JointThenRttPark;
  return OnlyJoint;
}

}  // namespace vey::mem
