#include "sim/board/board.h"
#include "sim/board/cpu.h"
#include "sim/board/ddr_channel.h"
#include "sim/board/host_bridge.h"
#include "sim/board/hpet.h"
#include "sim/board/pci.h"
#include "sim/board/pmc.h"
#include "sim/board/post_port.h"
#include "sim/board/sideband.h"

namespace sim {

void FitDevices(Board& board) {
  board.Fit<Pci>();
  board.Fit<HostBridge>();
  board.Fit<Sideband>();
  board.Fit<Hpet>();
  board.Fit<Cpu>();
  board.Fit<PostPort>();

  // The PCH
  board.Fit<Pmc>();

  // The system agent's links

  // Memory
  board.Fit<DdrChannel>();
}

}  // namespace sim
