// The DRAM array as the processor sees it, below TOLUD. Only bytes that have been written take up room.
#pragma once

#include <map>

#include "sim/board/ddr_channel.h"
#include "sim/board/dram.h"
#include "sim/board/memory_controller.h"

namespace sim {

class SystemMemory : public Device {
 public:
  explicit SystemMemory(Board& board);

  // Every rank in use is ready, and every lane to it carries data.
  bool TrafficOk();

  bool Decode(Cycle& cycle) override;

  std::unordered_map<u32, u8> Contents;
  std::map<u32, u8> StuckHigh;  // by address, the bits that always read 1

 private:
  bool TrafficOkNow();
  u8 ReadByte(u32 address) const;

  Board& board_;
  const RegisterFile& hostBridge_;
  Dram& dram_;
  MemoryController& controller_;
  DdrChannel& channel_;
  u64 nextAccess_ = 0;
  bool trafficOk_ = false;
};

}  // namespace sim
