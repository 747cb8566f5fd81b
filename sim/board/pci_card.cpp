/*
 * Gives an add-in card its PCI function, with BARs, a short capability list and an option ROM that
 * answers on the memory bus. The constructor lays out the registers once; Decode looks them up on
 * each cycle, so a write to the ROM BAR, the command register or a bridge above takes effect at
 * once. BuildRom makes the bytes that Decode serves.
 */
#include "sim/board/pci_card.h"

#include <cstring>

namespace sim {
namespace {

constexpr u32 Command = 0x04;
constexpr unsigned MemoryDecode = 1;
constexpr u32 FirstBar = 0x10;
constexpr u32 BridgeWindow = 0x20;
constexpr u32 RomBar = 0x30;
constexpr u32 FirstCapability = 0x34;
constexpr u32 PowerCapability = 0x40;
constexpr u32 PcieCapability = 0x60;

// Climbs from bridge to bridge until there is none left; each one on the way has to let the
// address through. Both ends of a window count: 0xDFF0DE00 forwards megabytes 0xDE0 to 0xDFF, and
// a limit below the base forwards nothing.
bool ForwardsMemory(const PciFunction* bridge, u32 address) {
  if (bridge == nullptr) return true;
  const u32 window = bridge->Config[BridgeWindow];
  const u32 megabyte = Bits(address, 31, 20);
  return BitSet(bridge->Config[Command], MemoryDecode) && megabyte >= Bits(window, 15, 4) &&
         megabyte <= Bits(window, 31, 20) && ForwardsMemory(bridge->Bridge, address);
}

}  // namespace

std::vector<u8> BuildRom(const std::vector<RomImage>& images) {
  constexpr u16 PciData = 0x1C;
  std::vector<u8> rom;
  for (const RomImage& image : images) {
    const usize start = rom.size();
    rom.resize(start + 512 * std::max<usize>(image.Blocks, 1));
    const auto put = [&](usize offset, auto value) { std::memcpy(&rom[start + offset], &value, sizeof(value)); };
    put(0x00, u16{0xAA55});
    put(0x0A, image.Machine);
    put(0x18, PciData);
    put(PciData, vey::Signature32("PCIR"));
    // The header repeats Blocks as given, so an image with 0 blocks takes 512 bytes but states a
    // length of 0.
    put(PciData + 0x10, image.Blocks);
    put(PciData + 0x14, image.CodeType);
    put(PciData + 0x15, static_cast<u8>(image.Last << 7));
  }
  return rom;
}

CardDescription GraphicsCard(u8 speed, u8 width) {
  return {.Speed = speed,
          .Width = width,
          .Bars = {16 * vey::MiB, 256 * vey::MiB},
          .RomSpace = 128 * vey::KiB,
          .Rom = BuildRom({{}, {.CodeType = RomImage::Efi, .Machine = 0x8664, .Last = true}})};
}

// Card has to stay declared before Function, whose initializer reads it.
PciCard::PciCard(Board& board, CardDescription card, PciFunction& bridge, u8 device, u8 function)
    : Card(std::move(card)), Function(board.Get<Pci>().Add(device, function, Card.Id, Card.Class << 16, &bridge)) {
  RegisterFile& config = Function.Config;
  for (usize index = 0; index < Card.Bars.size(); ++index) {
    Function.DefineBar(FirstBar + 8 * index, Card.Bars[index], 0b0100);
  }
  // Leaves bit 0, the enable bit, and the address bits writable. With 128 KiB, ReadOnly is
  // 0x1FFFE, so writing all ones reads back 0xFFFE0001. This takes a RomSpace that is a power of
  // two.
  if (Card.RomSpace != 0) config.Define(RomBar, {.ReadOnly = Card.RomSpace - 2});

  // With CapabilitiesLoop the power capability names itself as the next one, so following the list
  // never reaches its end.
  const u32 afterPower = Card.CapabilitiesLoop ? PowerCapability : PcieCapability;
  config.Define(FirstCapability, {.Default = PowerCapability, .ReadOnly = ~0u});
  config.Define(PowerCapability, {.Default = afterPower << 8 | 0x01, .ReadOnly = ~0u});
  config.Define(PcieCapability, {.Default = 0x10, .ReadOnly = ~0u});
  config.Define(PcieCapability + 0x0C, {.Default = u32{Card.Width} << 4 | Card.Speed, .ReadOnly = ~0u});
}

bool PciCard::Decode(Cycle& cycle) {
  const u32 bar = Function.Config[RomBar];
  if (!BitSet(bar, 0) || !BitSet(Function.Config[Command], MemoryDecode)) return false;
  if (!cycle.Hits(Space::Memory, bar - 1, Card.RomSpace) || !ForwardsMemory(Function.Bridge, cycle.Address))
    return false;
  // Bit 0 is known to be set here, so bar - 1 is the base address.
  const usize offset = cycle.Address - (bar - 1);
  // Writes, and reads past the end of the image, are still claimed but leave the cycle's value as
  // it was.
  if (!cycle.Write && offset + cycle.Size <= Card.Rom.size()) std::memcpy(&cycle.Value, &Card.Rom[offset], cycle.Size);
  return true;
}

}  // namespace sim
