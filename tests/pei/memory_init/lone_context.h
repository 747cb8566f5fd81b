// A context without a board: its host is a map of registers and a clock that moves with every look at it.
#pragma once

#include <map>

#include <gmock/gmock.h>

#include "pei/memory_init/context.h"
#include "sim/board/spd_builder.h"

namespace vey::mem {

// The host calls are function pointers without captures, so they find their object through
// current_, which the constructor sets. The newest context on a thread thus receives all calls,
// and an older one must no longer be used. A copy would still point at the cache and call table of
// its source.
class LoneContext : public MemInitContext {
 public:
  using Write = std::pair<u32, u64>;
  // HpetBase plus 0xF0, where an HPET keeps its main counter.
  static constexpr u32 HpetCounter = 0xFED000F0;

  LoneContext() : MemInitContext{} {
    current_ = this;
    RegisterCache = &cache_;
    Inputs.HostCalls = &calls_;
    Inputs.HpetBase = 0xFED00000;
    Inputs.PciExpressBase = 0xF8000000;
    Inputs.DesktopCpu = true;
    Inputs.BoardType = 1;
    Inputs.OptionPair = {true, true};
    Config().BclkHz = 100'000'000;

    calls_.HostMmioRead32 = [](u32 address) { return current_->Read(address); };
    // The map holds 32-bit values, so the upper half of a 64-bit read is zero.
    calls_.HostMmioRead64 = [](u32 address) -> u64 { return current_->Read(address); };
    calls_.HostMmioWrite8 = [](u32 address, u8 value) { current_->Writes.emplace_back(address, value); };
    calls_.HostMmioWrite32 = [](u32 address, u32 value) { current_->Writes.emplace_back(address, value); };
    calls_.HostMmioWrite64 = [](u32 address, u64 value) { current_->Writes.emplace_back(address, value); };
    // Bus, device and function are dropped, so equal offsets of different devices share one
    // register.
    calls_.HostGetPciExpressOffset = [](u8, u8, u8, u8 offset) -> u32 { return offset; };
    // Each call moves time on by 100 ms, so a wait of ten seconds ends after about a hundred
    // looks.
    calls_.HostGetTimeMs = [](auto*) { return current_->NowMs += 100; };
    calls_.HostSetMem = [](void* to, u32 count, u8 value) { std::fill_n(static_cast<u8*>(to), count, value); };
    calls_.HostPostCode = [](auto*, u16 code) { current_->PostCodes.push_back(code); };
    calls_.HostCheckpoint = [](auto*, u32 step, void*) -> u32 { return step == current_->VetoedStep; };
  }

  // Slots 0 and 1 are channel 0, slots 2 and 3 channel 1. The returned image can still be altered
  // before the SPD step reads it.
  SpdImage& Fit(unsigned slot, const sim::ModuleSpec& spec) {
    return Inputs.Channels[slot / 2].Dimms[slot % 2].Spd = sim::BuildModule(spec).Spd;
  }

  // Those to one register.
  std::vector<u64> WritesTo(u32 address) const {
    std::vector<u64> values;
    for (const auto& [written, value] : Writes) {
      if (written == address) values.push_back(value);
    }
    return values;
  }

  std::map<u32, u32> Registers;  // what reads return; writes leave it alone
  std::vector<u32> Reads;
  std::vector<Write> Writes;
  std::vector<u16> PostCodes;
  u64 NowMs = 0;
  u32 VetoedStep = ~0u;

 private:
  // A register that was not preset reads as zero. The counter is advanced before it is returned,
  // so a preset of 0 first reads as 100.
  u32 Read(u32 address) {
    Reads.push_back(address);
    return address == HpetCounter ? Registers[address] += 100 : Registers[address];
  }

  static inline thread_local LoneContext* current_;
  mem::RegisterCache cache_{};
  MemInitHostCalls calls_{};
};

}  // namespace vey::mem
