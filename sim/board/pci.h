// PCI configuration space, through ECAM and through the index and data ports.
#pragma once

#include "sim/board/board.h"

namespace sim {

struct PciFunction {
  PciFunction* Bridge;  // the one above it; null on bus 0
  u8 Device;
  u8 Number;
  RegisterFile& Config;
  std::function<bool()> Visible = [] { return true; };
  std::function<void(Cycle&, u32 offset)> WhileHidden;  // for a function that still hears something then

  // `size` is a power of two; `attributes` are the read-only low bits. A 64-bit BAR takes two dwords.
  void DefineBar(u32 offset, u64 size, u32 attributes = 0);
  // Where a 32-bit memory BAR decodes, while memory decoding is on.
  std::optional<u32> MemoryBase(u32 barOffset) const;
};

class Pci : public Device {
 public:
  explicit Pci(Board& board) : board_(board) {}

  // `id` is device << 16 | vendor; `classAndRevision` is dword 8.
  PciFunction& Add(u8 device, u8 number, u32 id, u32 classAndRevision, PciFunction* bridge = nullptr);
  // A function of bus 0, hidden or not.
  PciFunction& At(u8 device, u8 number);

  bool Decode(Cycle& cycle) override;

 private:
  void Access(Cycle& cycle, u8 bus, u8 device, u8 number, u32 offset);

  Board& board_;
  std::list<PciFunction> functions_;
  u32 index_ = 0;
};

}  // namespace sim
