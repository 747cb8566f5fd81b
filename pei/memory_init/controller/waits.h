// The time base of memory init.
#pragma once

#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {

inline constexpr u32 TicksPerMicrosecond = 24;

// Waits this many HPET ticks.
void McDelay(MemInitContext& context, u32 ticks);

// The bound on a busy wait, counted from construction.
class Deadline {
 public:
  explicit Deadline(MemInitContext& context, u32 milliseconds = 10'000)
      : context_(context), end_(Now() + milliseconds) {}

  bool HasPassed() const { return Now() >= end_; }

  // False when the deadline passes first.
  [[nodiscard]] bool WaitUntil(auto condition) const {
    while (!condition()) {
      if (HasPassed()) return false;
    }
    return true;
  }

  // deadline.WaitForClear<ControllerState>(ControllerState::IoReset), with the channel last where there is one.
  template <typename R>
  [[nodiscard]] bool WaitForClear(auto bit, auto... where) const {
    return WaitUntil([&] { return !bit.IsSet(McRead<R>(context_, where...)); });
  }

  template <typename R>
  [[nodiscard]] bool WaitForSet(auto bit, auto... where) const {
    return WaitUntil([&] { return bit.IsSet(McRead<R>(context_, where...)); });
  }

 private:
  u64 Now() const { return context_.Host().HostGetTimeMs(&context_); }

  MemInitContext& context_;
  u64 end_;
};

}  // namespace vey::mem
