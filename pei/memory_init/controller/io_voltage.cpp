#include "pei/memory_init/controller/io_voltage.h"

#include <algorithm>

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/comp_code_registers.h"
#include "pei/memory_init/controller/impedance.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/lane_registers.h"

namespace vey::mem {
namespace {

// The lanes and the comp block are each told the level that lies one IO supply below the DIMM voltage.
struct LaneLevel : LaneRegister<0x78> {};
struct CompLevel : McRegister<0x3A24> {};
constexpr Field<5, 0> LevelTarget{};

struct LaneLevelTrim : LaneRegister<0x74> {};

struct CompThresholds : McRegister<0x3A1C> {
  static constexpr Field<5, 0> LevelTarget{};
  static constexpr Field<16, 6> Field6{};
  static constexpr Field<23, 17> BelowLevel{};
  static constexpr Field<30, 24> AboveLevel{};
};

struct VddCode : McRegister<0x58A4> {
  enum : u8 { Other = 0, Mv1350 = 1, Mv1200 = 3, Ddr4Mv1200 = 7 };
};

// Levels are set in this many steps of the DIMM voltage.
constexpr u32 LevelSteps = 192;

// The terms are added: a negative target borrows from the fields above it.
u32 LevelControl(u32 vdd) {
  constexpr u32 FixedSettings = 0x418140;
  const u16 target = (vdd - IoSupplyMv) * LevelSteps / vdd - 20;
  return FixedSettings + target + (DivideRounded(24 * LevelSteps, vdd) << 18);
}

u32 LevelTrim(u32 vdd, u32 limitMv) {
  constexpr u32 FixedSettings = 0x51C;
  const u8 steps = PickCompCodePair(limitMv * LevelSteps * 1000 / (vdd * 128) - 1000);
  return FixedSettings + (steps << 12) + (15 * LevelSteps / vdd << 18);
}

u32 AverageDramDriveOhms(const MemInitContext& context) {
  constexpr u8 FirstRanksOfDimms = 0b0101;
  u32 sum = 0, count = 0;
  for (auto [channel, rank] : PopulatedRanks(context, FirstRanksOfDimms)) {
    sum += GetDramImpedance(context, channel, rank, OptDramDrive);
    ++count;
  }
  return sum / std::max(count, 1u);
}

}  // namespace

void ProgramLaneVoltageControls(MemInitContext& context) {
  const u32 vdd = context.VddMv();
  McWrite<LaneLevel>(context, AllLanes, LevelControl(vdd));
  McWrite<CompLevel>(context, LevelControl(vdd));
  McWrite<LaneLevelTrim>(context, AllLanes, LevelTrim(vdd, context.Inputs.VddqLimitMv));

  using R = VrefControl;
  McWrite<R>(context, AllLanes,
             context.RegisterCache->VrefControl = R::CommandEnable(true) | R::Channel1Enable(true) |
                                                  R::Channel0Enable(true) | R::Field24(3) |
                                                  R::HighVdd(IsHighVdd(context)));
}

void ProgramCompThresholds(MemInitContext& context) {
  using R = CompThresholds;
  const u32 vdd = context.VddMv();
  const u32 scale = 50'000 / context.Outputs.PeriodPs * context.Inputs.CompResistors[2];
  const auto threshold = [&](i32 swingMv) { return swingMv > 0 ? std::min(scale / swingMv, 127u) : 127; };
  const i32 levelMv = vdd - IoSupplyMv;
  McWrite<R>(context, R::LevelTarget(LevelTarget.Get(LevelControl(vdd))) | R::Field6(0x39F) |
                          R::BelowLevel(threshold(levelMv)) |
                          R::AboveLevel(threshold(context.Inputs.VddqLimitMv - levelMv)));
}

void ProgramVddCode(MemInitContext& context) {
  const u32 vdd = context.VddMv();
  const u32 code1200 = context.IsDdr4() ? VddCode::Ddr4Mv1200 : VddCode::Mv1200;
  McWrite<VddCode>(context, vdd == 1200 ? code1200 : vdd == 1350 ? VddCode::Mv1350 : VddCode::Other);
}

MemInitStatus ProgramCompTarget(MemInitContext& context) {
  const u32 vdd = context.VddMv();
  const u32 loadOhms = GetCpuImpedance(context, {0, 0}, 0, OptOdtOffsets) + AverageDramDriveOhms(context);
  const u32 switching = vdd * 29'800 / (context.Outputs.PeriodPs * LevelSteps) * 1000;
  const u32 steady = vdd * 64'000 / (2 * std::max(loadOhms, 1u));
  const u32 current = (switching + steady) / 32;

  const u32 legOhms = std::max(context.IsLpddr3() ? 160 : 5 * context.Inputs.CompTargets[2], 1);
  const u32 perLegA = std::max(vdd / 2 * 1000 / (2 * legOhms), 1u);
  const u32 perLegB = std::max((context.Inputs.VddqLimitMv - vdd / 2) * 1000 / legOhms, 1u);

  using R = CompControl;
  u32& control = context.RegisterCache->CompControl;
  control = With(control, R::Field8(std::min(2 * (current / perLegA), R::Field8.Max)) |
                              R::Field12(std::min(2 * (current / perLegB), R::Field12.Max)));
  McWrite<R>(context, control);
  return RunCompCycle(context);
}

u8 PickCompCodePair(u16 target) {
  static constexpr i16 Steps[] = {0, -125, -62, -31, 250, 125, 62, 31};
  constexpr u8 StepCount = std::size(Steps);
  u8 best = 0;
  i32 bestDistance = 1000;
  for (u8 pair : Indexes<u8>(StepCount * StepCount)) {
    const i32 difference = static_cast<i16>(target - Steps[pair / StepCount] - Steps[pair % StepCount]);
    const i32 distance = std::max(difference, -difference);
    if (distance >= bestDistance) continue;
    bestDistance = distance;
    best = pair;
  }
  return best;
}

}  // namespace vey::mem
