// The SPI controller and the 8 MiB of flash behind it, as hardware sequencing sees them.
#pragma once

#include <map>

#include "sim/board/pci.h"

namespace sim {

class Spi : public Device {
 public:
  static constexpr u32 FlashSize = 0x800000;
  static constexpr u32 BiosBase = 0x200000;  // the BIOS region runs to the end
  static constexpr u32 PchStraps = 0x100;
  static constexpr u32 CpuStraps = 0x300;

  struct FlashCycle {
    u32 Type;
    u32 Address;
    u32 Length;
    bool operator==(const FlashCycle&) const = default;
  };

  explicit Spi(Board& board);

  bool Decode(Cycle& cycle) override;

  // Erased flash reads all ones.
  u8& Byte(u32 address);
  // Two chips of half the size; only the second can erase 64 KiB at once.
  void FitTwoComponents();

  PciFunction& Function;
  RegisterFile& Registers;
  std::vector<FlashCycle> Cycles;
  u8 StatusRegister = 0;

 private:
  void WriteDescriptor();
  void StoreDword(u32 address, u32 value);
  void ModelStrapOverride();
  void Start();
  bool Run(const FlashCycle& cycle);
  bool Erase(u32 address, u32 size);

  Board& board_;
  Clock& clock_;
  std::map<u32, std::vector<u8>> sectors_;
  u32 componentSize_ = FlashSize;
  u64 busyUntilNs_ = 0;
  u32 outcome_ = 0;
};

}  // namespace sim
