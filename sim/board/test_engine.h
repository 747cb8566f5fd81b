// The memory controller's traffic generator and checker, and the command queue that shares its sequencer.
#pragma once

#include "sim/board/ddr_channel.h"
#include "sim/board/dram.h"

namespace sim {

class TestEngine : public Device {
 public:
  // What a sequence of nothing but writes was told to go over. The ends are included.
  struct Coverage {
    struct Address {
      u32 Bank, Row, Column;
      bool operator==(const Address&) const = default;
    };
    Address First, Last;
    u64 Bursts;
    bool operator==(const Coverage&) const = default;
  };

  explicit TestEngine(Board& board);

  void Reset(ResetKind kind) override;

  // The latest for each rank, since the last reset.
  std::array<std::array<Coverage, Dram::RanksPerChannel>, Dram::Channels> Covered{};

  bool Hangs = false;      // no test finishes
  u8 FailingChannels = 0;  // every test finds an error on the first DQ bit of these
  enum class QueueFault { None, Hangs, Fails } Queue = QueueFault::None;

 private:
  struct Channel {
    bool Running = false;
    bool CommandFailed = false;
    std::array<u64, 9> LaneErrors{};
    std::vector<u64> Commands;
  };

  void DefineChannel(unsigned channel);
  void DefineCounter(unsigned channel, unsigned counter);
  u32 Status() const;
  void OnControl(u32 bits);
  void OnChannelControl(unsigned channel, u32 bits);
  void SendCommands(unsigned channel);

  u32 Sequence(unsigned channel) const;
  u8 SelectedRanks(unsigned channel) const;
  void RunTest(unsigned channel);
  void NoteCoverage(unsigned channel, u64 bursts);
  void AddErrors(unsigned channel, const BitErrors& errors);
  void ClearErrors(unsigned channel);

  RegisterFile& registers_;
  Dram& dram_;
  DdrChannel& wires_;
  std::array<Channel, Dram::Channels> channels_;
};

}  // namespace sim
