#include "sim/board/memory_ranges.h"

#include "sim/board/host_bridge.h"

namespace sim {
namespace {

constexpr u32 Ddr3Allowed = 1 << 0;           // in FusesA
constexpr u32 MemoryOverclocking = 1 << 3;    // in FusesA
constexpr u32 Lpddr3AndDdr4Allowed = 3 << 2;  // in FusesB

}  // namespace

MemoryRanges::MemoryRanges(Board& board) : config_(board.Get<HostBridge>().Config) {
  const u32 fusesA = Ddr3Allowed | (board.Description().Processor.MemoryOverclocking ? MemoryOverclocking : 0);
  for (const auto& [offset, fuses] : {std::pair{FusesA, fusesA}, {FusesB, Lpddr3AndDdr4Allowed}, {FusesC, 0u}}) {
    config_.Define(offset, {.Default = fuses, .ReadOnly = ~0u, .Sticky = ~0u, .Survives = ResetKind::PowerOn});
  }

  // A base above the limit keeps the remap window shut.
  config_.Define(RemapBase, {.Default = 0xFFF00000});
  config_.Define(RemapBase + 4, {.Default = 0x7F});

  for (const u32 offset : {GraphicsControl, ProtectedRange, StolenData, StolenGtt, Tseg, TopOfLowDram}) {
    DefineLock(offset, 0);
  }
  for (const u32 offset : {RemapBase, RemapLimit, TopOfMemory, TopOfUpperDram}) DefineLock(offset, 0, {offset + 4});
  DefineLock(MeMask, MeLock, {MeMask + 4, MeBase, MeBase + 4});
}

// Once the bit is set, this register and the others ignore writes until the next reset.
void MemoryRanges::DefineLock(u32 offset, unsigned lockBit, std::initializer_list<u32> others) {
  config_.OnWrite(offset, [=, this](RegisterFile::Written written) {
    if (BitSet(written.Old, lockBit)) config_[offset] = written.Old;
  });
  for (const u32 other : others) {
    config_.OnWrite(other, [=, this](RegisterFile::Written written) {
      if (BitSet(config_[offset], lockBit)) config_[other] = written.Old;
    });
  }
}

}  // namespace sim
