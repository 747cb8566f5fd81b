// Register 0x384 of DMI and of the PEG lanes: the transmitter coefficients that the far end will be asked to use.
#pragma once

#include <array>

#include "sim/board/register_file.h"

namespace sim {

class LinkCoefficients {
 public:
  static constexpr int FullSwing = 48;
  static constexpr int NoPreset = 10;

  explicit LinkCoefficients(RegisterFile& link) {
    link.OnWrite(Port, [this, &link](auto) {
      u32& port = link[Port];
      if (BitSet(port, 25)) {
        port |= FullSwing << 6;
      } else if (BitSet(port, 18)) {
        lanes_[Bits(port, 22, 19)] = Bits(port, 17, 0);
      }
    });
  }

  void Reset() { lanes_ = {}; }

  // The standard preset that a lane's coefficients amount to.
  int PresetOf(unsigned lane) const {
    constexpr u32 PreAndPost[NoPreset][2] = {{0, 12}, {0, 8}, {0, 10}, {0, 6}, {0, 0},
                                             {5, 0},  {6, 0}, {5, 10}, {6, 6}, {8, 0}};
    for (int preset = 0; preset < NoPreset; ++preset) {
      const auto [pre, post] = PreAndPost[preset];
      if (lanes_[lane] == ((FullSwing - pre - post) << 12 | pre << 6 | post)) return preset;
    }
    return NoPreset;
  }

 private:
  static constexpr u32 Port = 0x384;

  std::array<u32, 16> lanes_{};
};

}  // namespace sim
