#include "pei/memory_init/controller/compensation.h"

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/comp_code_registers.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/lane_registers.h"

namespace vey::mem {
namespace {

// Where a pair of codes is read. A slew has one code for both halves.
struct CodePair {
  u32 Register;
  BitRange<> Up;
  BitRange<> Down;
};

template <typename R>
constexpr CodePair DriveCodes = {R::Address(), R::DriveUp, R::DriveDown};
template <typename R>
constexpr CodePair SlewCode = {R::Address(), R::Slew, R::Slew};
constexpr CodePair OdtCodes = {OdtCompCodes::Address(), OdtCompCodes::Up, OdtCompCodes::Down};
constexpr CodePair DataCode(BitRange<> field) { return {DataCompCodes::Address(), field, field}; }

struct TargetPlace {
  BitRange<> Field;  // of CompTargetsB for a slew, else of CompTargetsA
  CodePair Result;
};

// By CompTargetKind.
constexpr TargetPlace TargetPlaces[] = {
    {CompTargetsA::DataOdt, OdtCodes},
    {CompTargetsA::DataDrive, DriveCodes<DataCompCodes>},
    {CompTargetsA::CommandDrive, DriveCodes<CommandCompCodes>},
    {CompTargetsA::ControlDrive, DriveCodes<ControlCompCodes>},
    {CompTargetsA::ClockDrive, DriveCodes<ClockCompCodes>},
    {CompTargetsB::DataSlew, SlewCode<DataCompCodes>},
    {CompTargetsB::CommandSlew, SlewCode<CommandCompCodes>},
    {CompTargetsB::ControlSlew, SlewCode<ControlCompCodes>},
    {CompTargetsB::ClockSlew, SlewCode<ClockCompCodes>},
    {CompTargetsA::Mode, OdtCodes},
};

constexpr u8 LowOdtCode = 16;
constexpr u8 HighOdtCode = 48;
constexpr u8 MiddleCode = 32;

constexpr u32 MaxFineCells = 16;
constexpr u8 ShortestDataCellPs = 46;  // also of the clock
constexpr u8 ShortestCommandCellPs = 70;

constexpr bool IsSlew(CompTargetKind kind) { return kind >= CompDataSlew && kind <= CompClkSlew; }

std::optional<CodePair> CodesOf(OptSettingCode code) {
  switch (code) {
    case OptDriveOffsets:
    case OptTxEqualization: return DriveCodes<DataCompCodes>;
    case OptDataSlewOffset: return SlewCode<DataCompCodes>;
    case OptCompOffset2: return DataCode(DataCompCodes::Code2);
    case OptOdtOffsets: return OdtCodes;
    case OptDriveCoarseLow: return DataCode(DataCompCodes::DriveUpCoarse);
    case OptDriveCoarseHigh: return DataCode(DataCompCodes::DriveDownCoarse);
    case OptCtlDrive: return DriveCodes<ControlCompCodes>;
    case OptClkDrive: return DriveCodes<ClockCompCodes>;
    case OptCmdSlew: return SlewCode<CommandCompCodes>;
    case OptCmdDrive: return DriveCodes<CommandCompCodes>;
    default: return std::nullopt;
  }
}

void SetLaneCompMode(MemInitContext& context, bool mode, Store store) {
  for (u8 channel : PopulatedChannels(context)) {
    u32& cached = context.ChannelCache(channel).LaneControl;
    const u32 control = With(cached, LaneControl::CompMode(mode));
    McWrite<LaneControl>(context, {channel, AllBytes}, control);
    if (store == Store::Yes) cached = control;
  }
}

// A termination code near an end of its range leaves no room for the lanes' offsets. Returns the new targets.
u32 AdjustOdtMode(MemInitContext& context, u32 targets) {
  const u32 code = OdtCompCodes::Up.Get(McRead<OdtCompCodes>(context));
  if (code >= LowOdtCode && code <= HighOdtCode) return targets;

  const bool mode = code < LowOdtCode;
  SetLaneCompMode(context, mode, Store::Yes);
  targets = With(targets, CompTargetsA::Mode(mode));
  McWrite<CompTargetsA>(context, targets);
  context.RegisterCache->CompTargetsA = With(context.RegisterCache->CompTargetsA, CompTargetsA::Mode(mode));
  RunCompCycle(context);
  return targets;
}

// Tells the hardware how far apart the halves of the termination are. Returns the code of the pull-up half.
u8 BalanceOdtHalves(MemInitContext& context, u32 targets, Store store) {
  const u32 codes = McRead<OdtCompCodes>(context);
  const u32 up = OdtCompCodes::Up.Get(codes);
  const u32 down = OdtCompCodes::Down.Get(codes);
  targets = With(targets, CompTargetsA::OdtBalance(down - up) | CompTargetsA::OdtBalanceValid(true));
  McWrite<CompTargetsA>(context, targets);
  if (store == Store::Yes) context.RegisterCache->CompTargetsA = targets;
  return up;
}

// The board's resistor for a kind is matched by one of several legs in parallel.
u32 LegOhms(const MemInitContext& context, CompTargetKind kind) {
  const MemInitInputs& inputs = context.Inputs;
  switch (kind) {
    case CompDataOdt: return DivideRounded(inputs.CompResistors[0], inputs.MobileCpu ? 1 : 2);
    case CompDataDrive: return DivideRounded(inputs.CompResistors[1], context.IsDesktopFamily() ? 3 : 2);
    case CompClkDrive: return DivideRounded(inputs.CompResistors[1], 3);
    default: return DivideRounded(inputs.CompResistors[2], 5);
  }
}

}  // namespace

u8 SetCompTarget(MemInitContext& context, CompTargetKind kind, i8 value, Store store, AdjustMode adjust) {
  if (kind > CompMode) return 0;
  const TargetPlace& place = TargetPlaces[std::to_underlying(kind)];
  RegisterCache& cache = *context.RegisterCache;

  u32 targetsA = cache.CompTargetsA;
  u32 targetsB = cache.CompTargetsB;
  u32& targets = IsSlew(kind) ? targetsB : targetsA;
  targets = With(targets, place.Field(value));
  if (kind == CompDataOdt) targetsA = With(targetsA, CompTargetsA::OdtBalanceValid(false));
  if (kind == CompMode) SetLaneCompMode(context, CompTargetsA::Mode.IsSet(targetsA), store);

  McWrite<CompTargetsA>(context, targetsA);
  McWrite<CompTargetsB>(context, targetsB);
  if (store == Store::Yes) {
    cache.CompTargetsA = targetsA;
    cache.CompTargetsB = targetsB;
  }
  RunCompCycle(context);

  if (kind == CompDataOdt && adjust == AdjustMode::Yes) targetsA = AdjustOdtMode(context, targetsA);
  if (kind == CompDataOdt || kind == CompMode) return BalanceOdtHalves(context, targetsA, store);
  return place.Result.Up.Get(McRead32(context, place.Result.Register));
}

u8 ReadCompCode(MemInitContext& context, OptSettingCode code, CompHalf half) {
  const std::optional<CodePair> pair = CodesOf(code);
  if (!pair) return 0;
  const u32 codes = McRead32(context, pair->Register);
  const u8 up = pair->Up.Get(codes);
  const u8 down = pair->Down.Get(codes);

  if (half == CompHalf::Up || (code == OptOdtOffsets && context.Inputs.MobileCpu)) return up;
  if (half == CompHalf::Down) return down;
  return up > MiddleCode ? std::max(up, down) : std::min(up, down);
}

MemInitStatus SetCompTargetFromResistor(MemInitContext& context, CompTargetKind kind, u16 targetOhms) {
  if (kind > CompClkDrive) return MemStatusFailure;
  const i32 leg = LegOhms(context, kind);
  if (leg + targetOhms == 0) return MemStatusFailure;

  const i32 scale = kind == CompDataOdt ? OdtTargetScale : DriveTargetScale;
  const i32 limit = kind == CompDataOdt ? 16 : 8;
  const i32 value = DivideRounded(scale * (leg - targetOhms), 2 * (leg + targetOhms));
  SetCompTarget(context, kind, std::clamp(value, -limit, limit - 1), Store::Yes, AdjustMode::Yes);
  return MemStatusSuccess;
}

MemInitStatus SetSlewCompTarget(MemInitContext& context, CompTargetKind kind, u8 cellPs) {
  if (!IsSlew(kind) || cellPs == 0) return MemStatusFailure;
  const u8 shortestPs = kind == CompDataSlew || kind == CompClkSlew ? ShortestDataCellPs : ShortestCommandCellPs;

  u32 cells = DivideRounded(context.Outputs.PeriodPs, cellPs);
  const bool fine = cells <= MaxFineCells && cellPs >= shortestPs;
  if (!fine) cells /= 2;
  if (cells == 0 || cells >= MaxFineCells) cells = MaxFineCells - 1;
  SetCompTarget(context, kind, SlewTarget::Fine(fine) | SlewTarget::CellsLessOne(cells - 1), Store::Yes);
  return MemStatusSuccess;
}

u8 EncodeSlewValue(const MemInitContext& context, u8 cells) {
  const u32 cellsThatFit = DivideRounded(context.Outputs.PeriodPs, ShortestCommandCellPs);
  const bool fine = cells <= std::min(MaxFineCells, cellsThatFit);
  return SlewTarget::Fine(fine) | SlewTarget::CellsLessOne((fine ? cells : DivideRoundingUp(cells, 2)) - 1);
}

}  // namespace vey::mem
