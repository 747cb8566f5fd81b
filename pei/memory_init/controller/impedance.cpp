#include "pei/memory_init/controller/impedance.h"

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/comp_code_registers.h"
#include "pei/memory_init/controller/compensation.h"
#include "pei/memory_init/controller/lane_registers.h"

namespace vey::mem {
namespace {

// A leg is fixed segments in parallel with the part that the comp code switches. Conductances are in tenths of a code.
constexpr i32 SegmentConductance = 46;
constexpr i32 CodeConductance = 10;
constexpr i32 OdtSegments = 5;

// Compensation picks the code at which a leg has this resistance.
i32 CompensatedOhms(i32 resistor, i32 target, i32 scale) {
  return resistor * (scale / 2 - target) / (scale / 2 + target);
}

i32 Conductance(i32 segments, i32 code) { return segments * SegmentConductance + code * CodeConductance; }

u16 OhmsWithOffset(i32 legOhms, i32 legs, i32 segments, i32 code, i32 offset) {
  return DivideRounded(legOhms * Conductance(segments, code), std::max(1, Conductance(segments, code + offset)) * legs);
}

}  // namespace

u16 GetCpuImpedance(MemInitContext& context, Lane lane, u8 rank, OptSettingCode type, ImpedanceTrial trial) {
  if (type != OptDriveOffsets && type != OptTxEqualization && type != OptOdtOffsets) return 0;
  const i32 code = trial.CompCode ? *trial.CompCode : ReadCompCode(context, type);
  const u32 targets = context.RegisterCache->CompTargetsA;
  const u32 offsets = context.Channel(lane.Channel).CompOffsets[lane.Byte];
  const auto& resistors = context.Inputs.CompResistors;
  const bool mobile = context.Inputs.MobileCpu;

  if (type == OptOdtOffsets) {
    const i32 legOhms = CompensatedOhms(resistors[0], CompTargetsA::DataOdt.GetSigned(targets), OdtTargetScale);
    const i32 segments = CompTargetsA::Mode.IsSet(targets) ? 0 : OdtSegments;
    const i32 offset = trial.Offset.value_or(LaneCompOffset::OdtUp.GetSigned(offsets));
    return OhmsWithOffset(legOhms, mobile ? 1 : 2, segments, code, offset);
  }

  const u8 equalization = context.Channel(lane.Channel).TxEq[rank][lane.Byte];
  const i32 legOhms = CompensatedOhms(resistors[1], CompTargetsA::DataDrive.GetSigned(targets), DriveTargetScale);
  const i32 legs = mobile ? 2 : 3;
  const i32 segments = legs * (TxEqualization::SegmentsLessTwo.Get(equalization) + 2);
  if (type == OptDriveOffsets) {
    const i32 offset = trial.Offset.value_or(LaneCompOffset::DriveUp.GetSigned(offsets));
    return OhmsWithOffset(legOhms, legs, segments, code, offset);
  }

  const i32 level = TxEqualization::Level.Get(equalization);
  const i32 equalizing = trial.Offset.value_or(mobile ? (level * 2 + 2) / 3 : level);
  if (equalizing <= 0) return OhmsOff;
  return DivideRounded(legOhms * Conductance(segments, code), equalizing * SegmentConductance);
}

u16 GetDramImpedance(const MemInitContext& context, u8 channel, u8 rank, OptSettingCode code, std::optional<u8> trial) {
  // LPDDR3 has no Rtt_Nom of its own: a trial value is read as a DDR4 one.
  const bool nominal = code == OptDramRttNom || code == OptDramRttNomOther;
  const bool asDdr4 = nominal && trial && !context.IsDdr3();
  const ImpedanceField* field = FindImpedanceField(asDdr4 ? DdrTechnology::Ddr4 : context.Outputs.DdrType, code);
  if (field == nullptr) return OhmsOff;
  return field->Ohms[trial ? field->Limit(*trial) : field->Get(context.ModeRegisters(channel, rank).Mr[field->Slot()])];
}

}  // namespace vey::mem
