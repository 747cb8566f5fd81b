#pragma once

#include <gmock/gmock.h>

#include "pei/include/address_map.h"
#include "pei/include/silicon_ppis.h"
#include "sim/board/sideband.h"
#include "tests/pei/support/bench.h"

namespace vey::test {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

inline constexpr sim::PchDescription LpPch{0x9D48, 0x21};
inline constexpr sim::PchDescription FirstHPch{0xA145, 0x31};
inline constexpr sim::PchDescription SecondHPch{0xA2C5, 0x00};

// The default board with another PCH, or with a fault.
inline sim::BoardFile BoardWith(sim::PchDescription pch) {
  sim::BoardFile file = LoadBoard();
  file.Hardware.Pch = pch;
  return file;
}
inline sim::BoardFile BoardWith(const char* fault) {
  sim::BoardFile file = LoadBoard();
  file.Hardware.Faults.emplace(fault);
  return file;
}

// A bench whose boots end with silicon init.
class Rig : public Bench {
 public:
  using Bench::Bench;

  // Runs `code` after silicon init, or in its place. Either way it must run to its end.
  sim::BootResult After(std::function<void()> code = [] {}, sim::PowerEvent event = sim::PowerEvent::Cold) {
    return Checked(RunAfterSiliconInit(std::move(code), event));
  }
  sim::BootResult Alone(std::function<void()> code) { return Checked(RunAlone(std::move(code))); }

  // For code that ends in a reset: the boot after it goes without.
  sim::BootResult AfterOnce(const std::function<void()>& code) {
    return After([&, ran = false] mutable {
      if (!std::exchange(ran, true)) code();
    });
  }

  template <typename Device>
  Device& Get() {
    return Board.Get<Device>();
  }
  sim::RegisterFile& Port(u8 port) { return Get<sim::Sideband>().Port(port); }

  // From now on this address reads with these bits forced.
  void ForceBits(u32 address, u64 mask, u64 bits) {
    Board.Observers.emplace_back([=](sim::Cycle& cycle) {
      if (!cycle.Write && cycle.Address == address) cycle.Value = (cycle.Value & ~mask) | bits;
    });
  }

  u64 MillisecondsOf(const std::function<void()>& code) {
    const u64 start = Board.Clock().NowNs();
    code();
    return (Board.Clock().NowNs() - start) / 1'000'000;
  }

 private:
  static sim::BootResult Checked(sim::BootResult result) {
    EXPECT_EQ(result.Status, Ended);
    for (const sim::Cycle& cycle : result.Recording.Unclaimed) ADD_FAILURE() << "unclaimed: " << ToString(cycle);
    return result;
  }
};

template <typename Ppi>
Ppi& Installed() {
  return *LocatePpi<Ppi>().value();
}

// The address within a 64 KiB block, and the value.
using Writes = std::vector<std::pair<u32, u64>>;
inline Writes OffsetsAndValues(const std::vector<sim::Cycle>& cycles) {
  Writes writes;
  for (const sim::Cycle& cycle : cycles) writes.emplace_back(cycle.Address & 0xFFFF, cycle.Value);
  return writes;
}

}  // namespace vey::test
