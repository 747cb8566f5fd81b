// The memory controller's clock, its handshakes, and the single commands that it sends to the DRAM.
#pragma once

#include "sim/board/dram.h"

namespace sim {

class MemoryController : public Device {
 public:
  enum class Handshake {
    ClockLock,
    ClockReady,
    CompCycle,
    IoReset,
    SingleCommand,
    ChannelIdle,
    FirstPass,
    SecondPass,
    EnterPowerSaving,
    LeavePowerSaving,
    NormalMode,
  };

  explicit MemoryController(Board& board);

  // From then on the processor can use the DRAM.
  bool InNormalMode() const;

  std::optional<Handshake> Stuck;  // never completes
  unsigned HighestRatio = 31;      // the clock locks no higher

 private:
  void DefineChannel(unsigned channel);
  void DefineStatus();
  // Clears a request that a write has set, and says whether it did.
  bool Grant(u32 offset, unsigned bit, Handshake handshake);
  void OnClockRequest();
  void OnStateControl();
  void OnSingleCommand(unsigned channel);

  RegisterFile& registers_;
  Dram& dram_;
};

}  // namespace sim
