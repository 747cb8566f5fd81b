#include "sim/board/cpu_controls.h"

namespace sim {
namespace {

constexpr u32 FeatureControl = 0x3A;
constexpr u32 PlatformInfo = 0xCE;
constexpr u32 MtrrCapabilities = 0xFE;
constexpr u32 FlexRatio = 0x194;
constexpr u32 PrmrrBase = 0x2F4;
constexpr u32 PrmrrMask = 0x2F5;
constexpr u32 RingRatioLimits = 0x620;
constexpr u32 Vmx = 1 << 5;

}  // namespace

CpuControls::CpuControls(Board& board) : featureControl_(board.Get<Cpu>().DefineMsr(FeatureControl, {})) {
  Cpu& cpu = board.Get<Cpu>();
  cpu.Leaves[{1, 0}][2] |= Vmx;
  cpu.DefineMsr(PlatformInfo, {.Default = 24 << 8});     // the base ratio, and no EDRAM
  cpu.DefineMsr(MtrrCapabilities, {.Default = 0x1D0A});  // ten variable ranges, and a PRMRR
  cpu.DefineMsr(FlexRatio, {.Default = 1 << 16});
  cpu.DefineMsr(RingRatioLimits, {.Default = 0x0824});
  cpu.DefineMsr(PrmrrBase, {});
  cpu.DefineMsr(PrmrrMask, {});

  // Bit 0 locks it, and a warm reset changes nothing.
  featureControl_.OnWrite = [this](u64 old) {
    if (BitSet(old, 0)) featureControl_.Value = old;
    featureControl_.Default = featureControl_.Value;
  };
}

void CpuControls::Reset(ResetKind kind) {
  if (kind != ResetKind::Warm) featureControl_.Value = featureControl_.Default = 0;
}

}  // namespace sim
