/*
 * Models the modules' supply as a PMBus slave. The constructor derives the strapped and the rated
 * voltage from the SPDs, Write selects a command and may set the output, and ReadByte answers for
 * the command last selected.
 */
#include "sim/board/dimm_supply.h"

#include <algorithm>

#include "sim/board/board.h"
#include "sim/board/dram_ratings.h"

namespace sim {
namespace {

// PMBus commands.
constexpr u8 VoutMode = 0x20;
constexpr u8 VoutCommand = 0x21;
constexpr u8 LinearExponentMinus10 = 0x16;  // mode 0, exponent -10 in five bits

// Rounds to the nearest 1/1024 V: 1200 mV gives 1229300 / 1000 = 1229 steps, which MillivoltsOf
// turns back into 1200.
u16 StepsOf(unsigned millivolts) { return static_cast<u16>((millivolts * 1024 + 500) / 1000); }

}  // namespace

DimmSupply::DimmSupply(Board& board) {
  // Both start at values that mean no module has counted yet; ~0u also lets the first std::min
  // win.
  unsigned strap = 0, rated = ~0u;
  for (const auto& module : board.Description().Slots) {
    if (!module) continue;
    const std::vector<DramRatings> profiles = RatingsOf(*module);
    if (profiles.empty()) continue;
    strap = std::max<unsigned>(strap, LowestVddMv(*module));
    rated = std::min<unsigned>(rated, std::ranges::max(profiles, {}, &DramRatings::VddMv).VddMv);
  }
  strapMv_ = strap == 0 ? 1200 : strap;
  ratedMv_ = rated == ~0u ? 0 : rated;
  output_ = peak_ = StepsOf(strapMv_);
  board.Get<SmbusHost>().Attach(Address, *this);
}

void DimmSupply::Reset(ResetKind kind) {
  // A milder reset keeps output and peak.
  if (kind < ResetKind::Global) return;
  output_ = peak_ = StepsOf(strapMv_);
}

bool DimmSupply::Write(std::span<const u8> bytes) {
  if (bytes.empty()) return true;
  command_ = bytes[0];
  readIndex_ = 0;
  if (command_ == VoutCommand && bytes.size() == 3) {
    output_ = static_cast<u16>(bytes[1] | bytes[2] << 8);
    peak_ = std::max(peak_, output_);
  }
  return command_ == VoutMode || command_ == VoutCommand;
}

u8 DimmSupply::ReadByte() {
  if (command_ == VoutMode) return LinearExponentMinus10;
  // Low byte first, then high, alternating: 1229 is 0x04CD and reads as 0xCD, 0x04. Write rewinds
  // the index.
  return static_cast<u8>(output_ >> 8 * (readIndex_++ & 1));
}

}  // namespace sim
