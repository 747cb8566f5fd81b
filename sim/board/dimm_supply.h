// The regulator of the modules' supply (VDD, and VDDQ with it), a PMBus device on the SMBus.
#pragma once

#include "sim/board/smbus.h"

namespace sim {

// It takes VOUT_COMMAND in the linear format of VOUT_MODE, 2^-10 V a step. At power-on it gives the lowest supply at
// which every fitted module's standard profile works (of DDR3: 1.25, 1.35 or 1.5 V by SPD byte 6), as a board maker
// would strap it; a reset keeps what it was set to. It remembers the highest supply given since power-on, to be held to
// what the modules are rated for: the highest supply that any profile of each module's SPD names.
class DimmSupply : public Device, public SmbusSlave {
 public:
  static constexpr u8 Address = 0x4A;  // 7-bit

  explicit DimmSupply(Board& board);

  void Reset(ResetKind kind) override;
  bool Write(std::span<const u8> bytes) override;
  u8 ReadByte() override;

  unsigned Millivolts() const { return MillivoltsOf(output_); }
  unsigned PeakMv() const { return MillivoltsOf(peak_); }
  // The most that every fitted module is rated for; 0 without modules.
  unsigned RatedMv() const { return ratedMv_; }

 private:
  static unsigned MillivoltsOf(u16 steps) { return (steps * 1000u + 512) / 1024; }

  unsigned strapMv_ = 0, ratedMv_ = 0;
  u16 output_ = 0, peak_ = 0;
  u8 command_ = 0, readIndex_ = 0;
};

}  // namespace sim
