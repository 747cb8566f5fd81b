// Register 0x60 of each byte lane. What it reports depends on the training mode that the lane is in.
#pragma once

#include "sim/board/ddr_channel.h"

namespace sim {

class LaneFeedback : public Device {
 public:
  explicit LaneFeedback(Board& board);

 private:
  void SampleComparators(unsigned channel, u32 control);
  std::optional<u32> Report(const ChannelView& view, unsigned lane) const;
  std::optional<u32> CaTrainingPattern(const ChannelView& view, unsigned lane) const;

  RegisterFile& registers_;
  DdrChannel& wires_;
  std::array<std::vector<u64>, Dram::Channels> patternRows_;
};

}  // namespace sim
