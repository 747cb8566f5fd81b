#include "pei/silicon_init/peg/receiver.h"

#include "pei/silicon_init/peg/lane_registers.h"
#include "pei/silicon_init/peg/ports.h"

namespace vey {
namespace {

struct MarginSetting {
  u8 A;
  u8 B;
  bool C;
};

constexpr MarginSetting MarginSteps[MaxMarginStep + 1] = {
    {0x00, 0x00, false}, {0x28, 0x01, false}, {0x3C, 0x02, false}, {0x44, 0x03, false}, {0x68, 0x04, false},
    {0x7B, 0x05, false}, {0x90, 0x07, false}, {0xA8, 0x08, false}, {0xBB, 0x08, false}, {0xD5, 0x0B, false},
    {0xDD, 0x0C, false}, {0xEE, 0x0B, false}, {0x86, 0x0F, true},  {0x93, 0x11, true},  {0x99, 0x0E, true},
    {0xA8, 0x11, true},  {0xB1, 0x10, true},  {0xBF, 0x14, true},  {0xC6, 0x13, true},  {0xCD, 0x14, true},
    {0xD8, 0x16, true},  {0xE3, 0x18, true},  {0xF3, 0x1D, true},  {0xF6, 0x18, true},  {0xF8, 0x17, true},
};

// The analog registers that hold the two codes.
constexpr u8 Register49 = 49, Register50 = 50;

// A sign and three digits of unequal weight.
struct AnalogCode {
  static constexpr Field<3, 0> FineField{};
  static constexpr Field<6, 4> MiddleField{};
  static constexpr Field<10, 7> CoarseField{};
  static constexpr Bit<11> PositiveField{};
  static constexpr Field<11, 0> Whole{};
  static constexpr u32 MaxFine = 12, MaxMiddle = 4, MaxCoarse = 8;

  u32 Fine, Middle, Coarse;
  bool Positive;

  static AnalogCode From(u16 code) {
    return {FineField.Get(code), MiddleField.Get(code), CoarseField.Get(code), PositiveField.IsSet(code)};
  }
  u16 Packed() const { return FineField(Fine) | MiddleField(Middle) | CoarseField(Coarse) | PositiveField(Positive); }

  bool IsValid() const { return Fine <= MaxFine && Middle <= MaxMiddle && Coarse <= MaxCoarse; }
  int Sign() const { return Positive ? 1 : -1; }

  // Every step, in either direction, changes this by one.
  constexpr int StepsFromZero() const { return Fine + 2 * Middle + 3 * Coarse; }

  // A digit that has run out borrows from the next one.
  void StepOutward() {
    if (Fine < MaxFine) {
      ++Fine;
    } else if (Middle < MaxMiddle) {
      --Fine, ++Middle;
    } else {
      --Middle, ++Coarse;
    }
  }

  void StepInward() {
    if (Fine > 0) {
      --Fine;
    } else if (Middle > 0) {
      ++Fine, --Middle;
    } else {
      ++Middle, --Coarse;
    }
  }
};

constexpr int StepsToEnd =
    AnalogCode{AnalogCode::MaxFine, AnalogCode::MaxMiddle, AnalogCode::MaxCoarse}.StepsFromZero();
static_assert(AnalogCodeTable::Size == 2 * StepsToEnd + 1);

// The bundle's setting must not change under a lane that uses it.
void ProgramMarginStep(u8 lane, MarginSetting setting, bool enable) {
  const MmioBlock bundle = BundleOf(PegPci, lane / LanesPerBundle);
  LaneOf(PegPci, lane).Update<LaneControl>(LaneControl::MarginEnable(false));
  bundle.Update<MarginSettingAC>(MarginSettingAC::A(setting.A) | MarginSettingAC::C(setting.C));
  bundle.Update<MarginSettingB>(MarginSettingB::B(setting.B));
  if (enable) LaneOf(PegPci, lane).Update<LaneControl>(LaneControl::MarginEnable(true));
}

constexpr FieldValues<u32> AnalogCommand(u32 command, u8 lane, u8 index) {
  return AnalogPort::Command(command) | AnalogPort::LaneSelect[lane % LanesPerBundle](true) | AnalogPort::Index(index);
}

u16 ReadLaneAnalog(u8 lane, u8 index) {
  const MmioBlock bundle = BundleOf(PegPci, lane / LanesPerBundle);
  const u32 oldData = AnalogPort::Data.Get(bundle.Read<AnalogPort>());
  bundle.Write<AnalogPort>(AnalogCommand(AnalogPort::ReadCommand, lane, index) | AnalogPort::ReadBack(true) |
                           AnalogPort::Data(oldData));
  return AnalogPort::Data.Get(bundle.Read<AnalogPort>());
}

void WriteLaneAnalogCodes(u8 lane, u16 code49, u16 code50) {
  const MmioBlock bundle = BundleOf(PegPci, lane / LanesPerBundle);
  bundle.Write<AnalogPort>(AnalogCommand(AnalogPort::WriteCommand, lane, Register49) | AnalogPort::Data(code49));
  bundle.Write<AnalogPort>(AnalogCommand(AnalogPort::WriteCommand, lane, Register50) | AnalogPort::Data(code50));
}

}  // namespace

Status SetMarginStep(u8 lane, int step) {
  if (step < 0 || step > MaxMarginStep) return Status::InvalidParameter;
  ProgramMarginStep(lane, MarginSteps[step], step != 0);
  return Status::Success;
}

Result<AnalogCodeTable> BuildAnalogCodeTable(u16 code) {
  const AnalogCode own = AnalogCode::From(code);
  if (!own.IsValid()) return Failure(Status::DeviceError);
  AnalogCodeTable table{.MinKey = -StepsToEnd - own.Sign() * own.StepsFromZero()};
  const auto enter = [&](AnalogCode entry) {
    table.Codes[StepsToEnd + entry.Sign() * entry.StepsFromZero()] = entry.Packed();
  };
  const auto enterOutwardFrom = [&](AnalogCode entry) {
    for (; entry.StepsFromZero() < StepsToEnd; entry.StepOutward()) enter(entry);
    enter(entry);
  };

  enterOutwardFrom(own);
  for (AnalogCode entry = own; entry.StepsFromZero() > 0;) {
    entry.StepInward();
    enter(entry);
  }
  enterOutwardFrom({.Fine = 1, .Positive = !own.Positive});
  return table;
}

i32 AnalogCodeValue(u16 code) {
  const AnalogCode digits = AnalogCode::From(code);
  return digits.Sign() * static_cast<i32>(80 * digits.Coarse + 40 * digits.Middle + 15 * digits.Fine);
}

Result<u16> FindOffsetCode(const AnalogCodeTable& table, i32 offset) {
  const i32 own = AnalogCodeValue(table.CodeAt(0));
  for (int key = 0; table.Has(key); key += offset > 0 ? 1 : -1) {
    if (__builtin_abs(AnalogCodeValue(table.CodeAt(key)) - own) >= __builtin_abs(offset)) return table.CodeAt(key);
  }
  return Failure(Status::Aborted);
}

Result<LaneAnalogState> ReadLaneAnalogState(u8 lane) {
  const u16 code49 = AnalogCode::Whole.Get(ReadLaneAnalog(lane, Register49));
  const u16 code50 = AnalogCode::Whole.Get(ReadLaneAnalog(lane, Register50));
  const auto table49 = BuildAnalogCodeTable(code49);
  RETURN_IF_ERROR(table49);
  const auto table50 = BuildAnalogCodeTable(code50);
  RETURN_IF_ERROR(table50);
  return LaneAnalogState{lane, *table49, *table50};
}

Status ApplyAnalogOffset(const LaneAnalogState& state, i32 offset) {
  const auto code49 = FindOffsetCode(state.Table49, offset);
  RETURN_IF_ERROR(code49);
  const auto code50 = FindOffsetCode(state.Table50, offset);
  RETURN_IF_ERROR(code50);
  WriteLaneAnalogCodes(state.Lane, *code49, *code50);
  return Status::Success;
}

}  // namespace vey
