/*
 * Waits for a link to reach L0, and handles the transmitter coefficients of its lanes.
 * ReadFullSwing gives the swing from which PresetToCoefficients works out three values, and
 * WriteLaneCoefficients loads them. Reading and loading share one register for all lanes, so each
 * use ends by writing zero to it.
 */
#include "pei/silicon_init/peg/link.h"

#include "pei/silicon_init/peg/lane_registers.h"

namespace vey {
namespace {

// In thousandths of the full swing.
constexpr struct {
  u8 Pre, Post;
} PresetShares[] = {{0, 250}, {0, 167}, {0, 200},   {0, 125},   {0, 0},
                    {100, 0}, {125, 0}, {100, 200}, {125, 125}, {166, 0}};

}  // namespace

bool WaitForL0(MmioBlock link, MmioBlock capability, AwaitEqualization await) {
  bool equalized = await == AwaitEqualization::No;
  return PollLink([&] {
    // Once seen, completion is remembered, and later polls look only at the link state.
    equalized = equalized || LinkStatus2::EqualizationComplete.IsSet(capability.Read<LinkStatus2>());
    return equalized && LinkState::State.Get(link.Read<LinkState>()) == LinkState::L0;
  });
}

Coefficients PresetToCoefficients(u8 preset, u8 fullSwing) {
  // Adding 500 rounds to the nearest step. Preset 7 with a full swing of 40 gives 4 before, 8
  // after and 28 for the cursor.
  const auto shareOfSwing = [&](u32 thousandths) { return static_cast<u8>((fullSwing * thousandths + 500) / 1000); };
  const auto shares = PresetShares[ValidPreset(preset)];
  const u8 pre = shareOfSwing(shares.Pre);
  const u8 post = shareOfSwing(shares.Post);
  // The cursor takes what is left, so the three add up to the full swing despite rounding.
  return {pre, static_cast<u8>(fullSwing - pre - post), post};
}

u8 ReadFullSwing(MmioBlock link, u8 lane) {
  link.Write<CoefficientPort>(CoefficientPort::Lane(lane) | CoefficientPort::Valid(true) |
                              CoefficientPort::Command(CoefficientPort::AskFullSwing));
  // The answer comes back in the bits that hold Pre during a load.
  const u8 fullSwing = CoefficientPort::FullSwing.Get(link.Read<CoefficientPort>());
  link.Write<CoefficientPort>(0);
  return fullSwing;
}

void WriteLaneCoefficients(MmioBlock link, u8 lane, Coefficients coefficients) {
  const auto [pre, cursor, post] = coefficients;
  if (std::max({pre, cursor, post}) > CoefficientPort::Cursor.Max) return;
  link.Write<CoefficientPort>(CoefficientPort::Load(lane, pre, cursor, post));
  link.Write<CoefficientPort>(0);
}

}  // namespace vey
