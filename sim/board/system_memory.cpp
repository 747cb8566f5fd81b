/*
 * Answers memory cycles below Tolud, keeping written bytes in a sparse map. Data moves only while
 * the DRAM, the controller and the channel are all fit for traffic, and that verdict is reused
 * over an unbroken run of memory cycles.
 */
#include "sim/board/system_memory.h"

#include "sim/board/host_bridge.h"

namespace sim {
namespace {

constexpr u32 Tolud = 0xBC;

}  // namespace

SystemMemory::SystemMemory(Board& board)
    : board_(board),
      hostBridge_(board.Get<HostBridge>().Config),
      dram_(board.Get<Dram>()),
      controller_(board.Get<MemoryController>()),
      channel_(board.Get<DdrChannel>()) {
  dram_.OnContentsLost = [this] {
    if (!Contents.empty()) Contents.clear();
  };
}

bool SystemMemory::TrafficOk() {
  bool anyRank = false;
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) {
    for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
      if (!BitSet(dram_.RanksInUse(channel), rank)) continue;
      if (!dram_.IsReady(channel, rank)) return false;
      anyRank = true;
    }
  }
  return anyRank && controller_.InNormalMode() && channel_.CarriesTraffic();
}

// The verdict can change only through a cycle that went elsewhere.
bool SystemMemory::TrafficOkNow() {
  const u64 access = board_.Recording().Accesses;
  // nextAccess_ is the number that an access directly after this one would have; a gap means
  // another cycle came between, and the check is made again.
  if (std::exchange(nextAccess_, access + 1) != access || access == 0) trafficOk_ = TrafficOk();
  return trafficOk_;
}

// A cell that was never written holds noise.
u8 SystemMemory::ReadByte(u32 address) const {
  const auto cell = Contents.find(address);
  const auto stuck = StuckHigh.find(address);
  // Computed from the address, so that repeated reads agree.
  const u8 value = cell != Contents.end() ? cell->second : (address + 1) * 0x9E3779B1 >> 24;
  return value | (stuck != StuckHigh.end() ? stuck->second : 0);
}

bool SystemMemory::Decode(Cycle& cycle) {
  if (!cycle.Hits(Space::Memory, 0, hostBridge_[Tolud] & 0xFFF00000) || !controller_.InNormalMode()) return false;
  // The cycle is still claimed, but a write is dropped and a read leaves Value as it was.
  if (!TrafficOkNow()) return true;

  if (!cycle.Write) cycle.Value = 0;
  for (u32 byte = 0; byte < cycle.Size; ++byte) {
    if (cycle.Write) {
      Contents[cycle.Address + byte] = cycle.Value >> 8 * byte;
    } else {
      cycle.Value |= u64{ReadByte(cycle.Address + byte)} << 8 * byte;
    }
  }
  return true;
}

}  // namespace sim
