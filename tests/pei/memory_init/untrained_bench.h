// A whole board on ideal wires, booted without the training steps.
#pragma once

#include <gmock/gmock.h>

#include "sim/board/system_memory.h"
#include "tests/pei/support/bench.h"

namespace vey::test {

class UntrainedBench : public Bench {
 public:
  explicit UntrainedBench(const sim::BoardFile& file = LoadBoard()) : Bench(file) {
    Board.Get<sim::DdrChannel>().Ideal = true;
  }

  sim::BootResult Boot(sim::PowerEvent event = sim::PowerEvent::Cold) {
    return BootWithCheckpoint(
        [this](mem::MemInitContext& context, mem::MemInitStepId step) {
          // Runs before the decision to skip, so a test can hook a training step even though that
          // step is then left out.
          BeforeStep(context, step);
          if (step == mem::MemStepEarlyCommandTraining && context.IsLpddr3()) TellWiring(context);
          return IsTraining(step);
        },
        event);
  }

  // The mode in which a boot succeeded, or its status.
  std::string ModeAfter(sim::PowerEvent event) {
    // Indexed by the number of the HOB's boot mode, so the order has to match that enumeration. A
    // boot that leaves no HOB counts as an S3 resume.
    constexpr const char* Modes[] = {"cold", "warm", "s3", "fast"};
    const sim::BootResult boot = Boot(event);
    if (!boot.Succeeded()) return boot.Status;
    const auto* hob = FindHob<MemInitPlatformDataHob>();
    return hob != nullptr ? Modes[std::to_underlying(hob->BootMode)] : "s3";
  }

  sim::SystemMemory& Memory() { return Board.Get<sim::SystemMemory>(); }

  std::function<void(mem::MemInitContext&, mem::MemInitStepId)> BeforeStep = [](auto&, auto) {};

 private:
  static bool IsTraining(mem::MemInitStepId step) {
    using namespace mem;
    // These two are exempted ahead of the range test, because the devices need them even on ideal
    // wires.
    if (step == MemStepLpddr3ModeRegisterInit || step == MemStepLpddr3WriteLatencySetB) return false;
    return (step >= MemStepEarlyCommandTraining && step <= MemStepReceiveEnableRecenter) ||
           step == MemStepRankMarginReport || step == MemStepCommandRate || step == MemStepMarginCheck;
  }

  // What CA training would have learned.
  void TellWiring(mem::MemInitContext& context) {
    for (auto [channel, lane] : mem::PopulatedLanes(context)) {
      mem::ChannelInput& wiring = context.Inputs.Channels[channel];
      for (u8 bit : Indexes(BitsPerByte)) {
        // Numbers the DRAM's data bits through the whole channel: bit 3 of DRAM byte 6 is 6 x 8 +
        // 3 = 51.
        wiring.DqMap[lane][bit] =
            wiring.DqsMap[lane] * BitsPerByte + Board.Get<sim::Dram>().DramBit(channel, lane, bit);
      }
    }
    // Set last, when the maps are complete, since the skipped training would have left both.
    context.Outputs.LpddrCaTrained = true;
  }
};

}  // namespace vey::test
