// A bench whose boots end with silicon init.
#pragma once

#include <gmock/gmock.h>

#include "sim/board/peg.h"
#include "tests/pei/support/bench.h"

namespace vey::test {

// Only the PEG description differs from the default board, so a test can trace what it sees back
// to its own cards and lanes.
inline sim::BoardFile BoardWith(sim::PegDescription peg) {
  sim::BoardFile file = LoadBoard();
  file.Hardware.Peg = std::move(peg);
  return file;
}

class SaBench : public Bench {
 public:
  using Bench::Bench;

  // Keeps the equalization data for the next run, as the platform does.
  sim::BootResult Run(sim::PowerEvent event = sim::PowerEvent::Cold) {
    sim::BootResult result = RunAfterSiliconInit([] {}, event);
    EXPECT_EQ(result.Status, Ended);
    for (const sim::Cycle& cycle : result.Recording.Unclaimed) ADD_FAILURE() << "unclaimed: " << ToString(cycle);
    // A boot that leaves no such HOB keeps the saved copy of an earlier run.
    if (const auto* hob = FindHob<PegEqualizationHob>()) {
      Settings.SavedEqualization = *hob;
      Settings.HasSavedEqualization = true;
    }
    return result;
  }

  // Replaces one field of the packed word and keeps its neighbours, so several calls before a run
  // add up.
  void SetPegSetting(BitRange<> field, u32 value) {
    auto& flags = Policy<SaPcieConfig>().Flags;
    flags.PegSettings = With(u32{flags.PegSettings}, field(value));
  }

  void SetPegPort(BitRange<> field, u32 value) {
    auto& flags = Policy<SaPcieConfig>().Flags;
    flags.PegPorts = With(u32{flags.PegPorts}, field(value));
  }

  // Reads the block the boot worked on, not the policy given to it. The pointer is not checked, so
  // the block must be there.
  u16 MmioSizeMb() { return FindConfigBlock<HostBridgePreMemConfig>()->MmioSizeMb; }
  u32 DeviceEnable() const { return Host.Config[0x54]; }

  sim::HostBridge& Host = Board.Get<sim::HostBridge>();
  sim::Peg& Peg = Board.Get<sim::Peg>();
};

}  // namespace vey::test
