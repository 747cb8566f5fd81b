/*
 * Builds up a board by fitting its devices one after another, in an order that matters.
 * Constructors such as those of Dmi, Dram and DimmSupply fetch earlier devices with board.Get and
 * keep references to their registers or attach themselves to them. A device therefore has to come
 * after those that its constructor asks for.
 */
#include "sim/board/board.h"
#include "sim/board/compensation.h"
#include "sim/board/cpu.h"
#include "sim/board/cpu_controls.h"
#include "sim/board/ddr_channel.h"
#include "sim/board/dimm_supply.h"
#include "sim/board/dmi.h"
#include "sim/board/firmware_tpm.h"
#include "sim/board/graphics.h"
#include "sim/board/host_bridge.h"
#include "sim/board/hpet.h"
#include "sim/board/lane_feedback.h"
#include "sim/board/mailboxes.h"
#include "sim/board/me.h"
#include "sim/board/memory_controller.h"
#include "sim/board/memory_ranges.h"
#include "sim/board/p2sb.h"
#include "sim/board/pch.h"
#include "sim/board/pci.h"
#include "sim/board/peg_receivers.h"
#include "sim/board/pmc.h"
#include "sim/board/post_port.h"
#include "sim/board/register_aliases.h"
#include "sim/board/root_ports.h"
#include "sim/board/sideband.h"
#include "sim/board/smbus.h"
#include "sim/board/spd_eeproms.h"
#include "sim/board/spi.h"
#include "sim/board/system_memory.h"
#include "sim/board/test_engine.h"
#include "sim/board/txt.h"
#include "sim/board/watchdog.h"

namespace sim {

void FitDevices(Board& board) {
  board.Fit<Pci>();
  // Dmi and Dram bind references to this device's register files when they are constructed, so it
  // stands ahead of both.
  board.Fit<HostBridge>();
  board.Fit<Sideband>();
  board.Fit<Hpet>();
  board.Fit<Cpu>();
  board.Fit<CpuControls>();
  board.Fit<Mailboxes>();
  board.Fit<PostPort>();

  // The PCH
  board.Fit<Pch>();
  board.Fit<Pmc>();
  board.Fit<P2sb>();
  board.Fit<RootPorts>();
  board.Fit<Watchdog>();
  // DimmSupply attaches itself to this host from its constructor, further down.
  board.Fit<SmbusHost>();
  board.Fit<Spi>();
  board.Fit<Me>();
  board.Fit<FirmwareTpm>();

  // The system agent's links
  board.Fit<Dmi>();
  // Dmi, just above, has by now taken what it needs from HostBridge, Sideband, Cpu and Pch.
  board.Fit<Peg>();
  board.Fit<PegReceivers>();
  board.Fit<Graphics>();
  board.Fit<Txt>();

  // Memory
  board.Fit<RegisterAliases>();
  board.Fit<MemoryRanges>();
  board.Fit<Dram>();
  board.Fit<MemoryController>();
  board.Fit<DdrChannel>();
  board.Fit<Compensation>();
  board.Fit<LaneFeedback>();
  board.Fit<TestEngine>();
  board.Fit<SpdEeproms>();
  board.Fit<DimmSupply>();
  board.Fit<SystemMemory>();
}

}  // namespace sim
