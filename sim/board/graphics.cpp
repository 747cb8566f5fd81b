/*
 * Puts the graphics function on the PCI bus and backs its register BAR with a sparse map. The BARs
 * are set up through config space, and Decode then claims memory cycles that fall in the register
 * window while the device is enabled.
 */
#include "sim/board/graphics.h"

#include "sim/board/host_bridge.h"

namespace sim {
namespace {

constexpr u32 MmioBar = 0x10;
constexpr u32 MmioSize = 16 * vey::MiB;
constexpr u32 ApertureBar = 0x18;
constexpr u32 SmallestAperture = 128 * vey::MiB;
constexpr u32 IoBar = 0x20;
constexpr u32 ApertureControl = 0x60;  // each of bits 20:16 takes one more address bit out of the BAR

}  // namespace

Graphics::Graphics(Board& board)
    : Function(board.Get<Pci>().Add(2, 0, board.Description().Processor.GraphicsId << 16 | 0x8086, 0x03000004)) {
  Function.Visible = [&host = board.Get<HostBridge>()] { return host.IsDeviceEnabled(4); };
  Function.DefineBar(MmioBar, MmioSize, 0b0100);
  Function.DefineBar(ApertureBar, SmallestAperture, 0b1100);
  Function.DefineBar(IoBar, 64, 0b0001);

  RegisterFile& config = Function.Config;
  config.Define(ApertureControl, {.Default = 1 << 16});
  config.OnWrite(ApertureBar, [&config](auto) {
    // The default field of 1 clears address bit 27, so the BAR sizes as 256 MiB; a field of 3
    // clears bits 28:27 for 512 MiB.
    config[ApertureBar] &= ~(Bits(config[ApertureControl], 20, 16) * SmallestAperture);
  });
}

bool Graphics::Decode(Cycle& cycle) {
  const auto base = Function.MemoryBase(MmioBar);
  if (!base || !cycle.Hits(Space::Memory, *base, MmioSize) || !Function.Visible()) return false;
  // The first access to an offset creates its entry as zero.
  u32& value = Mmio[cycle.Address - *base];
  cycle.Write ? value = cycle.Value : cycle.Value = value;
  return true;
}

}  // namespace sim
