/*
 * Opens register windows in memory at the addresses that software programs into the host bridge,
 * and answers whether a device is enabled. Decode reads the BARs afresh on each cycle, so moving
 * or closing a window takes effect at once.
 */
#include "sim/board/host_bridge.h"

namespace sim {
namespace {

constexpr u32 PxpEpBarAddress = 0x40;
constexpr u32 MchBarAddress = 0x48;
constexpr u32 DeviceEnable = 0x54;
constexpr u32 FittedDevices = 0x1F;  // the host bridge, three PEG ports and graphics
constexpr u32 PciExpressBarAddress = 0x60;
constexpr u32 DmiBarAddress = 0x68;
constexpr u32 GdxcBarAddress = 0x5420;  // in MCHBAR

}  // namespace

HostBridge::HostBridge(Board& board)
    : Config(board.Get<Pci>().Add(0, 0, board.Description().Processor.HostBridgeId << 16 | 0x8086, 0x06000005).Config),
      MchBar(board.NewRegisters(0x8000)),
      DmiBar(board.NewRegisters(0x1000)),
      PxpEpBar(board.NewRegisters(0x1000)),
      GdxcBar(board.NewRegisters(0x1000)) {
  Config.Define(PciExpressBarAddress, {.Default = 0xF8000005});
  Config.Define(DeviceEnable, {.Default = FittedDevices, .ReadOnly = 1});
}

void HostBridge::FuseOffDevice(unsigned bit) {
  fusedOff_ |= 1u << bit;
  // Bits fused earlier are kept in the mask. Fusing off bit 4 makes the default 0x0F and the
  // read-only mask 0x11, so software cannot turn the device back on.
  Config.Define(DeviceEnable, {.Default = FittedDevices & ~fusedOff_, .ReadOnly = 1 | fusedOff_});
}

bool HostBridge::IsDeviceEnabled(unsigned bit) const { return BitSet(Config[DeviceEnable], bit); }

bool HostBridge::DecodeWindow(Cycle& cycle, RegisterFile& window, u32 bar) {
  // Bit 0 of a BAR opens its window; the low 12 bits are not part of the address.
  return BitSet(bar, 0) && window.Decode(cycle, Space::Memory, bar & ~0xFFFu);
}

bool HostBridge::Decode(Cycle& cycle) {
  // The last BAR lives inside MCHBAR, not in config space. Where windows overlap, the first in
  // this order that decodes the cycle wins.
  return DecodeWindow(cycle, MchBar, Config[MchBarAddress]) || DecodeWindow(cycle, DmiBar, Config[DmiBarAddress]) ||
         DecodeWindow(cycle, PxpEpBar, Config[PxpEpBarAddress]) || DecodeWindow(cycle, GdxcBar, MchBar[GdxcBarAddress]);
}

}  // namespace sim
