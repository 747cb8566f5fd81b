#pragma once

#include <algorithm>
#include <array>
#include <utility>

#include "sim/board/bus.h"

namespace sim {

// Virtual time. An access costs a fixed time. While the firmware does nothing but read one timer, and perhaps poll a
// register or two, each reading moves time on by an eighth of the wait so far: a long wait takes few accesses.
class Clock {
 public:
  static constexpr u64 AccessNs = 84;

  u64 NowNs() const { return nowNs_; }
  u64 WaitedNs() const { return waitedNs_; }  // the share of it that went into timer readings

  // Ticks of a counter of this frequency. `timer` tells one counter from another.
  u64 ReadTimer(const void* timer, u64 hertz) {
    if (timer != timer_) StartWait(timer);
    const u64 step = std::min((nowNs_ - waitStartNs_) / 8, MaxStepNs);
    if (step > AccessNs) nowNs_ += step - AccessNs;
    waitedNs_ += std::max(step, AccessNs);
    wasTimer_ = true;
    return static_cast<u64>(static_cast<unsigned __int128>(nowNs_) * hertz / 1'000'000'000);
  }

  // Called after every access.
  void Charge(bool isRead, u32 address) {
    nowNs_ += AccessNs;
    if (std::exchange(wasTimer_, false)) return;
    if (isRead && std::ranges::find(polled_, address) != polled_.end()) return;
    timer_ = nullptr;
    polled_ = {isRead ? address : 0, isRead ? polled_[0] : 0};
  }

  void Advance(u64 nanoseconds) { nowNs_ += nanoseconds; }

 private:
  static constexpr u64 MaxStepNs = 100'000'000;

  void StartWait(const void* timer) {
    timer_ = timer;
    waitStartNs_ = nowNs_;
  }

  u64 nowNs_ = 0;
  u64 waitedNs_ = 0;
  u64 waitStartNs_ = 0;
  const void* timer_ = nullptr;
  bool wasTimer_ = false;
  std::array<u32, 2> polled_{};
};

}  // namespace sim
