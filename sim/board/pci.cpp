/*
 * Turns ECAM accesses and index and data port accesses into a bus, device, function and offset,
 * and hands them to the matching function's configuration registers. Functions behind a bridge are
 * found through the bus numbers that the bridge holds at that moment, so renumbering takes effect
 * at once.
 */
#include "sim/board/pci.h"

namespace sim {
namespace {

constexpr u32 EcamBase = 0xF8000000;
constexpr u32 EcamSize = 0x05000000;
constexpr u32 IndexPort = 0xCF8;
constexpr u32 DataPort = 0xCFC;
constexpr u32 BusNumbers = 0x18;

bool Forwards(const PciFunction* bridge, u8 bus) {
  if (bridge == nullptr) return true;
  const u32 numbers = bridge->Config[BusNumbers];
  return bridge->Visible() && bus >= Bits(numbers, 15, 8) && bus <= Bits(numbers, 23, 16) &&
         Forwards(bridge->Bridge, bus);
}

bool IsOnBus(const PciFunction& function, u8 bus) {
  // Bus 0 is settled here because a bridge with no numbers yet holds zero, and the functions
  // behind it would otherwise answer on bus 0.
  if (function.Bridge == nullptr || bus == 0) return function.Bridge == nullptr && bus == 0;
  return Bits(function.Bridge->Config[BusNumbers], 15, 8) == bus && Forwards(function.Bridge, bus);
}

}  // namespace

void PciFunction::DefineBar(u32 offset, u64 size, u32 attributes) {
  // The read-only low bits let the firmware size the BAR: with size 0x1000000 and attributes
  // 0b100, writing all ones reads back 0xFF000004.
  Config.Define(offset, {.Default = attributes, .ReadOnly = static_cast<u32>(size - 1)});
  if (Bits(attributes, 2, 0) == 0b100) Config.Define(offset + 4, {.ReadOnly = static_cast<u32>((size - 1) >> 32)});
}

std::optional<u32> PciFunction::MemoryBase(u32 barOffset) const {
  if (!BitSet(Config[0x04], 1)) return std::nullopt;
  return Config[barOffset] & ~0xFu;
}

PciFunction& Pci::Add(u8 device, u8 number, u32 id, u32 classAndRevision, PciFunction* bridge) {
  // The list keeps its elements in place, so references handed out earlier stay valid as more are
  // added.
  PciFunction& function = functions_.emplace_back(bridge, device, number, board_.NewRegisters(0x1000));
  function.Config.Define(0x00, {.Default = id, .ReadOnly = ~0u});
  function.Config.Define(0x08, {.Default = classAndRevision, .ReadOnly = ~0u});

  const bool isBridge = Bits(classAndRevision, 31, 16) == 0x0604;
  // Bit 7 marks a device with several functions, set for everything on bus 0; bit 0 marks a
  // bridge's header layout.
  const u32 headerType = (bridge == nullptr ? 0x80 : 0) | isBridge;
  function.Config.Define(0x0C, {.Default = headerType << 16, .ReadOnly = 0xFFFF0000});
  // No BAR and no ROM, until the device defines them.
  for (u32 bar = 0x10; bar <= (isBridge ? 0x14 : 0x24); bar += 4) function.Config.Define(bar, {.ReadOnly = ~0u});
  function.Config.Define(isBridge ? 0x38 : 0x30, {.ReadOnly = ~0u});
  return function;
}

PciFunction& Pci::At(u8 device, u8 number) {
  for (PciFunction& function : functions_) {
    if (function.Bridge == nullptr && function.Device == device && function.Number == number) return function;
  }
  throw std::logic_error("no such PCI function");
}

// An absent function reads all ones, which the cycle holds already.
void Pci::Access(Cycle& cycle, u8 bus, u8 device, u8 number, u32 offset) {
  for (PciFunction& function : functions_) {
    if (function.Device == device && function.Number == number && IsOnBus(function, bus)) {
      if (function.Visible()) return function.Config.Access(cycle, offset);
      // With no WhileHidden the search goes on, so another function at the same place can still
      // answer.
      if (function.WhileHidden) return function.WhileHidden(cycle, offset);
    }
  }
}

bool Pci::Decode(Cycle& cycle) {
  if (cycle.Hits(Space::Memory, EcamBase, EcamSize)) {
    // Address 0xF80F9060 is bus 0, device 31, function 1, offset 0x60.
    const u32 address = cycle.Address - EcamBase;
    Access(cycle, Bits(address, 27, 20), Bits(address, 19, 15), Bits(address, 14, 12), Bits(address, 11, 0));
  } else if (cycle.Hits(Space::Io, IndexPort, 1) && cycle.Size == 4) {
    cycle.Write ? index_ = cycle.Value : cycle.Value = index_;
  } else if (cycle.Hits(Space::Io, DataPort, 4) && BitSet(index_, 31)) {
    // The port's low bits choose the byte: index 0x8000F9E0 with port 0xCFD reaches offset 0xE1 of
    // function 1 of device 31.
    const u32 offset = (index_ & 0xFC) + cycle.Address - DataPort;
    Access(cycle, Bits(index_, 23, 16), Bits(index_, 15, 11), Bits(index_, 10, 8), offset);
  } else {
    return false;
  }
  return true;
}

}  // namespace sim
