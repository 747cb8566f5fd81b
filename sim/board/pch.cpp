/*
 * Sets the PCH's identity from the board description, adds its LPC, SATA and trace hub functions,
 * and decodes the RTC ports and the trace hub's memory window. An RTC access takes two cycles: the
 * index port selects a byte, then the data port reads or writes it.
 */
#include "sim/board/pch.h"

namespace sim {
namespace {

constexpr u32 RtcIndexPort = 0x74;
constexpr u32 RtcDataPort = 0x75;
constexpr u32 TraceHubBar = 0x10;

constexpr bool IsSecondGenerationId(u16 id) { return id > 0xA2C0 && id <= 0xA2D4 && id != 0xA2D0; }

PciFunction& AddLpc(Board& board) {
  const PchDescription& pch = board.Description().Pch;
  return board.Get<Pci>().Add(31, 0, u32{pch.LpcId} << 16 | 0x8086, 0x06010000 | pch.Revision);
}

}  // namespace

Pch::Pch(Board& board)
    : IsLp(board.Description().Pch.LpcId >> 8 == 0x9D),
      IsSecondGeneration(IsSecondGenerationId(board.Description().Pch.LpcId)),
      Lpc(AddLpc(board)),
      Sata(board.Get<Pci>().Add(23, 0, 0xA1028086, 0x01060100)),
      TraceHub(board.Get<Pci>().Add(31, 7, 0xA1268086, 0x13000000)),
      TraceHubWindow(board.NewRegisters(0x4000)) {
  TraceHub.DefineBar(TraceHubBar, 0x100000, 0b100);
}

bool Pch::Decode(Cycle& cycle) {
  if (cycle.Hits(Space::Io, RtcIndexPort, 1)) {
    // The index wraps at 128, so 0x8A selects byte 0x0A and can't run past the array.
    if (cycle.Write) rtcIndex_ = cycle.Value % Rtc.size();
    return true;
  }
  if (cycle.Hits(Space::Io, RtcDataPort, 1)) {
    cycle.Write ? Rtc[rtcIndex_] = cycle.Value : cycle.Value = Rtc[rtcIndex_];
    return true;
  }
  // Empty while memory decoding is off in the trace hub, and then the cycle is not claimed.
  const auto base = TraceHub.MemoryBase(TraceHubBar);
  return base && TraceHubWindow.Decode(cycle, Space::Memory, *base);
}

}  // namespace sim
