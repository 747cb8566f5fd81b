// A function on an add-in card: its BARs, its PCIe capability and its option ROM.
#pragma once

#include "sim/board/pci.h"

namespace sim {

struct RomImage {
  static constexpr u8 Legacy = 0, Efi = 3;
  u8 CodeType = Legacy;
  u16 Machine = 0;
  u16 Blocks = 4;
  bool Last = false;
};

// An empty image still takes one block.
std::vector<u8> BuildRom(const std::vector<RomImage>& images);

// With 272 MB of BARs, and a ROM that holds a legacy and an x64 driver.
CardDescription GraphicsCard(u8 speed = 3, u8 width = 16);

class PciCard : public Device {
 public:
  PciCard(Board& board, CardDescription card, PciFunction& bridge, u8 device = 0, u8 function = 0);

  bool Decode(Cycle& cycle) override;

  const CardDescription Card;
  PciFunction& Function;
};

}  // namespace sim
