#pragma once

#include <gtest/gtest.h>

#include "sim/board/ddr_channel.h"
#include "sim/board/host_bridge.h"
#include "tests/pei/support/bench.h"

namespace vey::test {

// A bench with the channel's hidden truth and the controller's registers at hand.
class WiredBench : public Bench {
 public:
  using Bench::Bench;
  explicit WiredBench(std::string_view board) : Bench(LoadBoard(board)) {}

  // Fails the test when the boot does not get as far as the step.
  void Before(mem::MemInitStepId step, std::function<void(mem::MemInitContext&)> code) {
    EXPECT_EQ(RunBeforeStep(step, std::move(code)).Status, Ended);
  }

  // One of the 7-bit PIs of a register.
  u32 Phase(u32 offset, u8 index) { return sim::Bits(Registers[offset], 7 * index + 6, 7 * index); }

  sim::DdrChannel& Wires = Board.Get<sim::DdrChannel>();
  sim::RegisterFile& Registers = Board.Get<sim::HostBridge>().MchBar;
};

}  // namespace vey::test
