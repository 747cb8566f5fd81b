// A board with the modules of a test's choice and flawless wires, booted without training.
#pragma once

#include <map>

#include <gmock/gmock.h>

#include "sim/board/ddr_channel.h"
#include "sim/board/host_bridge.h"
#include "sim/board/memory_controller.h"
#include "sim/board/spd_builder.h"
#include "tests/pei/support/bench.h"

namespace vey::mem {

using Modules = std::map<unsigned, sim::ModuleSpec>;  // by slot
using RegisterValues = std::vector<std::pair<u32, u32>>;

// A rank is 64 / width devices, so the defaults give 8 x 8 Gbit = 8 GB per rank.
constexpr sim::ModuleSpec Ddr4(unsigned ranks, unsigned width = 8, unsigned gbit = 8) {
  return {.Type = sim::DramType::Ddr4, .Speed = 2400, .Ranks = ranks, .DeviceWidth = width, .DensityGbit = gbit};
}
constexpr sim::ModuleSpec Ddr3(unsigned ranks, unsigned width = 8, unsigned gbit = 4) {
  return {.Type = sim::DramType::Ddr3, .Speed = 1600, .Ranks = ranks, .DeviceWidth = width, .DensityGbit = gbit};
}
constexpr sim::ModuleSpec Lpddr3(unsigned ranks, unsigned width = 32) {
  return {.Type = sim::DramType::Lpddr3, .Speed = 2133, .Ranks = ranks, .DeviceWidth = width, .Soldered = true};
}
// Takes the spec by value and returns the changed copy, so these two can be nested and the
// caller's spec stays as it was.
constexpr sim::ModuleSpec WithEcc(sim::ModuleSpec spec) { return spec.Ecc = true, spec; }
constexpr sim::ModuleSpec Mirrored(sim::ModuleSpec spec) { return spec.Mirrored = true, spec; }

class ControllerBench : public test::Bench {
 public:
  static constexpr u32 MchBarBase = 0xFED10000;

  // The other constructor delegates to this one, so ideal wires hold for whichever board is used.
  explicit ControllerBench(const sim::BoardFile& file) : Bench(file) { Board.Get<sim::DdrChannel>().Ideal = true; }
  // On the board that is made for their technology.
  explicit ControllerBench(const Modules& modules = {{0, Ddr4(2)}, {2, Ddr4(1)}})
      : ControllerBench(BoardFor(modules)) {}

  // The type of the lowest slot's module picks the board, so the map must not be empty and should
  // hold one technology. Boards has to follow the order of the DramType enumerators.
  static sim::BoardFile BoardFor(const Modules& modules) {
    constexpr const char* Boards[] = {"desktop-ddr4", "desktop-ddr3l", "mobile-lpddr3"};
    sim::BoardFile file = test::LoadBoard(Boards[std::to_underlying(modules.begin()->second.Type)]);
    // Drops the modules of the board file, leaving only those of the test.
    file.Hardware.Slots = {};
    for (const auto& [slot, spec] : modules) file.Hardware.Slots[slot] = sim::BuildModule(spec);
    return file;
  }

  using Code = std::function<void(MemInitContext&)>;

  // `code` runs before the step, and the boot goes on.
  sim::BootResult BootUntrained(
      sim::PowerEvent event = sim::PowerEvent::Cold, MemInitStepId step = {}, const Code& code = [](auto&) {}) {
    // The checkpoint is asked before each step; a true answer makes the boot skip it.
    return BootWithCheckpoint(
        [&](MemInitContext& context, MemInitStepId current) {
          if (current == step) code(context);
          // The training that would leave this flag on LPDDR3 is skipped, so it is set by hand.
          if (current == MemStepEarlyCommandTraining) context.Outputs.LpddrCaTrained = context.IsLpddr3();
          return IsTraining(current);
        },
        event);
  }

  // `code` runs in the place of the step and all that follow.
  void RunAt(MemInitStepId step, const Code& code) {
    // The exception ends the boot once the code has run; the board keeps its state, and registers
    // can be checked afterwards.
    const sim::BootResult result = BootUntrained(sim::PowerEvent::Cold, step, [&](MemInitContext& context) {
      code(context);
      throw sim::Stopped{.Cause = sim::Stopped::Crash, .Detail = Ended};
    });
    // Fails too when the boot ended before reaching the step, so a check that did not run cannot
    // pass unnoticed.
    EXPECT_EQ(result.Status, Ended);
  }

  void ExpectRegisters(const RegisterValues& expected) {
    for (const auto& [offset, value] : expected) {
      EXPECT_EQ(Mc[offset], value) << std::hex << "register " << offset << " holds " << Mc[offset];
    }
  }

  MemoryConfig& Options() { return Policy<MemoryConfig>(); }

  // References into the live board, bound after the base class has built it; they show the current
  // registers during and after a boot.
  sim::RegisterFile& Mc = Board.Get<sim::HostBridge>().MchBar;
  sim::RegisterFile& Bridge = Board.Get<sim::HostBridge>().Config;
  sim::MemoryController& Controller = Board.Get<sim::MemoryController>();

 private:
  // The range relies on the order of the step enumerators, so a step added between its ends is
  // skipped as well. The two LPDDR3 steps are set-up that must still run, hence the test for them
  // ahead of the range.
  static bool IsTraining(MemInitStepId step) {
    if (step == MemStepLpddr3ModeRegisterInit || step == MemStepLpddr3WriteLatencySetB) return false;
    return (step >= MemStepEarlyCommandTraining && step <= MemStepReceiveEnableRecenter) ||
           step == MemStepRankMarginReport || step == MemStepCommandRate || step == MemStepMarginCheck;
  }
};

}  // namespace vey::mem
