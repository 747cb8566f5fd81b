#include "pei/memory_training/optimizer/comp_balance.h"

#include <algorithm>
#include <optional>

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/comp_code_registers.h"
#include "pei/memory_init/controller/compensation.h"
#include "pei/memory_init/controller/group_registers.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/lane_registers.h"

namespace vey::mem {
namespace {

struct BalancedHalf {
  OptSettingCode Setting;
  BitRange<> Code;
  BitRange<> Offset;  // of LaneCompOffset
};

struct Balanced {
  CompTargetKind Kind;
  SettingRange Targets;
  u32 CodeRegister;
  BalancedHalf Up;  // its setting sets both halves
  std::optional<BalancedHalf> Down;
};

constexpr Balanced BalancedSettings[] = {
    {CompDataDrive,
     {-8, 7},
     DataCompCodes::Address(),
     {OptDriveOffsets, DataCompCodes::DriveUp, LaneCompOffset::DriveUp},
     {{OptDriveOffsetHigh, DataCompCodes::DriveDown, LaneCompOffset::DriveDown}}},
    {CompDataOdt,
     {-16, 15},
     OdtCompCodes::Address(),
     {OptOdtOffsets, OdtCompCodes::Up, LaneCompOffset::OdtUp},
     {{OptOdtOffsetHigh, OdtCompCodes::Down, LaneCompOffset::OdtDown}}},
    {CompDataSlew, {4, 15}, DataCompCodes::Address(), {OptDataSlewOffset, DataCompCodes::Slew, LaneCompOffset::Slew}},
};

i32 CurrentTarget(const MemInitContext& context, CompTargetKind kind) {
  const RegisterCache& cache = *context.RegisterCache;
  if (kind == CompDataSlew) return SlewTarget::CellsLessOne.Get(CompTargetsB::DataSlew.Get(cache.CompTargetsB));
  return kind == CompDataDrive ? CompTargetsA::DataDrive.GetSigned(cache.CompTargetsA)
                               : CompTargetsA::DataOdt.GetSigned(cache.CompTargetsA);
}

// A slew target keeps its mode.
u8 MoveTarget(MemInitContext& context, CompTargetKind kind, i32 target, Store store) {
  if (kind == CompDataSlew) {
    target = With(CompTargetsB::DataSlew.Get(context.RegisterCache->CompTargetsB), SlewTarget::CellsLessOne(target));
  }
  return SetCompTarget(context, kind, target, store);
}

// The target whose code lies nearest to `code + mean`.
i32 FindBalancedTarget(MemInitContext& context, const Balanced& balanced, i32 code, i32 mean) {
  const i32 imbalance = std::max(mean, -mean);
  const i32 direction = (mean > 0) != (balanced.Kind == CompDataSlew) ? 1 : -1;  // more cells give a lower slew code
  i32 best = CurrentTarget(context, balanced.Kind);
  i32 bestDistance = imbalance;

  for (i32 target = best + direction; bestDistance != 0; target += direction) {
    if (target < balanced.Targets.Min || target > balanced.Targets.Max) break;
    const i32 up = MoveTarget(context, balanced.Kind, target, Store::No);
    const i32 down = ReadCompCode(context, balanced.Up.Setting, CompHalf::Down);
    const i32 distance = std::max(code + mean - up, up - code - mean);
    if (!IsUsableCompCode(up) || !IsUsableCompCode(down) || distance >= imbalance) break;
    if (distance < bestDistance) {
      best = target;
      bestDistance = distance;
    }
  }
  return best;
}

void BalanceCompTarget(MemInitContext& context, const Balanced& balanced) {
  const BalancedHalf& up = balanced.Up;
  const u32 oldCodes = McRead32(context, balanced.CodeRegister);
  i32 sum = 0;
  for (auto [channel, byte] : PopulatedLanes(context)) {
    sum += up.Offset.GetSigned(context.Channel(channel).CompOffsets[byte]);
  }
  const i32 mean = DivideRounded(sum, MaxChannels * context.Outputs.BytesPerChannel);
  if (mean == 0) return;

  const i32 target = FindBalancedTarget(context, balanced, up.Code.Get(oldCodes), mean);
  const i32 newUp = MoveTarget(context, balanced.Kind, target, Store::Yes);
  const i32 newDown = balanced.Down ? balanced.Down->Code.Get(McRead32(context, balanced.CodeRegister)) : 0;

  for (const Lane lane : PopulatedLanes(context)) {
    const u32 oldOffsets = context.Channel(lane.Channel).CompOffsets[lane.Byte];
    const auto keepStrength = [&](const BalancedHalf& half, i32 newCode) {
      const i32 strength = static_cast<i32>(half.Code.Get(oldCodes)) + half.Offset.GetSigned(oldOffsets);
      SetOptimizerSetting(context, lane, AllRanksMask, half.Setting, strength - newCode, Store::Yes);
    };
    keepStrength(up, newUp);
    if (balanced.Down) keepStrength(*balanced.Down, newDown);
  }
}

}  // namespace

ChosenTarget ReadChosenTarget(MemInitContext& context, SettingValue setting) {
  const i32 value =
      setting.Code == OptCmdSlew ? setting.Value : CompTargetsA::CommandDrive.GetSigned(McRead<CompTargetsA>(context));
  return {value, ReadCompCode(context, setting.Code)};
}

u8 AverageChannelCompOffsets(MemInitContext& context, u8 channelMask, PerChannel<ChosenTarget> chosen,
                             OptSettingCode code) {
  if ((channelMask & PopulatedChannelMask(context)) != BothChannelsMask) return 0;
  const i32 mean = DivideRounded(chosen[0].Value + chosen[1].Value, MaxChannels);

  using Offset = Command1CompOffset;
  for (u8 channel : Indexes(MaxChannels)) {
    FieldValues<u32> offsets;
    if (code == OptCmdSlew) {
      const i32 shared = SetCompTarget(context, CompCmdSlew, EncodeSlewValue(context, mean), Store::Yes);
      offsets = Offset::Slew(std::clamp(chosen[channel].Code - shared, -16, 15));
    } else {
      const i32 shared = SetCompTarget(context, CompCmdDrive, mean, Store::Yes);
      const i32 offset = std::clamp(chosen[channel].Code - shared, -8, 7);
      offsets = Offset::DriveUp(offset) | Offset::DriveDown(offset);
    }
    McUpdate<Command1CompOffset>(context, channel, offsets);
    McUpdate<Command2CompOffset>(context, channel, offsets);
  }
  RunCompCycle(context);
  return ReadCompCode(context, code);
}

MemInitStatus CompBalanceStep(MemInitContext& context) {
  for (const Balanced& balanced : BalancedSettings) BalanceCompTarget(context, balanced);
  return MemStatusSuccess;
}

}  // namespace vey::mem
