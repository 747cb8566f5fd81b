// One channel as the controller's registers and the DRAM's mode registers set it up at this moment.
#pragma once

#include "sim/board/channel/truth.h"

namespace sim {

// The controller's timing registers of a channel, at their offsets within its block.
namespace timing_registers {
constexpr u32 Precharge = 0x4000;
constexpr u32 Activate = 0x4004;
constexpr u32 ReadToRead = 0x400C;
constexpr u32 ReadToWrite = 0x4010;
constexpr u32 WriteToRead = 0x4014;
constexpr u32 WriteToWrite = 0x4018;
constexpr u32 Refresh = 0x423C;
}  // namespace timing_registers

// The distance of each DQ bit's sampling point from the centre of its eye, and the half axes that the eye has now.
struct EyePosition {
  ByBit<double> Timing;
  ByBit<double> Vref;
  double TimingSpread = 0;  // half the distance between the sampling points of the two strobe edges
  double HalfWidth;
  double HalfHeight;
};

struct ChannelView {
  const RegisterFile& Registers;  // MCHBAR
  const sim::Dram& Dram;
  const Description& Board;
  const ChannelTruth& Truth;
  DramType Type;
  unsigned Channel;

  u32 Controller(u32 offset) const { return Registers[offset + Channel * 0x400]; }
  u32 Group(u32 offset) const { return Registers[offset + Channel * 0x100]; }
  u32 Lane(unsigned lane, u32 offset) const { return Registers[LaneAddress(lane, offset)]; }
  u32 LaneAddress(unsigned lane, u32 offset) const { return (Channel + 2 * lane) * 0x100 + offset; }
  const DramRank& Rank(unsigned rank) const { return Dram.Rank(Channel, rank); }
  unsigned LanesInUse() const { return BitSet(Registers[0x5004 + 4 * Channel], 12) ? 9 : 8; }
  int CasLatency() const { return Bits(Controller(0x4070), 20, 16); }
  int CasWriteLatency() const { return Bits(Controller(0x4070), 25, 21) + 1; }

  // --- The command bus (command_bus.cpp)

  // The phase of the clock that serves this lane. The register wraps at 128; the control phase tells which turn it is.
  int ClockPhase(unsigned rank, unsigned lane) const;
  // The distance of the control phase from its best value, and the largest of the command phases'.
  int ControlError(unsigned rank, unsigned lane) const;
  int CommandError(unsigned rank, unsigned lane) const;
  bool TakesCommands(unsigned rank, unsigned lane) const;
  // Of the command eye, in ticks, at the command rate that runs and with the load on the lines, before the electrical
  // settings take their share.
  double CommandHalfWidth() const;
  // The command rate must give the lines, loaded by what is fitted to the channel, time to settle within the clocks
  // that a command is held. What is wrong, when they cannot.
  std::optional<std::string> BrokenCommandRule() const;

  // --- The data path (data_path.cpp). Errors are signed distances from the truth.

  int ReceiveGateError(unsigned rank, unsigned lane) const;
  int WriteStrobeError(unsigned rank, unsigned lane) const;
  int ReadVref(unsigned rank, unsigned lane) const;
  // `shared` is the quality that the rank's own settings leave to all its lanes.
  struct RankQuality {
    double Read, Write;
    double ReadVrefShift, WriteVrefShift;  // terminations move the middle of the swing
  };
  EyePosition ReadEye(unsigned rank, unsigned lane, const RankQuality& shared) const;
  EyePosition WriteEye(unsigned rank, unsigned lane, const RankQuality& shared) const;

  // --- Electrical settings (signal_quality.cpp): the share of the best eye that they leave open

  // Signed distances from the best values.
  struct ReadSettings {
    double Termination;
    int Equalization, Setting, Bias;
  };
  struct WriteSettings {
    int Equalization, DriveUp, DriveDown, Slew;
  };
  struct CommandSettings {
    int Slew, Drive, Setting;
  };
  ReadSettings ReadSettingErrors(unsigned rank, unsigned lane) const;
  WriteSettings WriteSettingErrors(unsigned rank, unsigned lane) const;
  CommandSettings CommandSettingErrors() const;

  // How far the DRAM's terminations have moved the centre of the eye, in steps.
  double ReadEyeShift(unsigned rank, unsigned lane) const;
  double WriteEyeShift(unsigned rank, unsigned lane) const;

  RankQuality QualityOfRank(unsigned rank) const;
  double ReadQuality(unsigned rank, unsigned lane) const;
  double WriteQuality(unsigned rank, unsigned lane) const;
  double CommandQuality() const;

  // --- The devices' ratings (timing_rules.cpp)

  // The rules that this rank's timings break: its devices' ratings at the clock that runs, JEDEC's fixed limits, and
  // the agreement of each controller timing with its twin in the mode registers. Empty when all are kept.
  std::vector<std::string> BrokenTimingRules(unsigned rank) const;
  // The least gaps from a write to a read of the same rank, within a bank group and between two, that the devices of
  // these ranks are rated for: CWL, the burst and tWTR (tWTR_L and tWTR_S on DDR4).
  std::array<int, 2> LeastWriteToRead(u8 rankMask) const;
  // The profile of a rank's module that runs: the slowest whose clock the running one reaches. Null for an SPD that
  // makes no sense.
  const DramRatings* RunningProfile(unsigned rank) const;

  // --- Latencies (latency_floors.cpp)

  int RoundTripFloor(unsigned rank) const;

  // A gap of a turnaround register, in clocks, beside the least that the channel takes, and the least that the
  // devices' ratings allow where JEDEC gives one for the gap.
  struct Gap {
    std::string_view Name;
    int Value, Floor;
    std::optional<int> Rated;
  };
  struct Gaps {
    std::array<Gap, 16> Items{};
    std::size_t Count = 0;
    const Gap* begin() const { return Items.data(); }
    const Gap* end() const { return Items.data() + Count; }
  };
  int LatestReadEdge(unsigned rank) const;
  // Those that traffic to these ranks exercises.
  Gaps Turnarounds(u8 rankMask) const;
  bool KeepsTurnarounds(u8 rankMask) const;
  bool ReceiverIsAwake(unsigned rank, unsigned lane) const;

 private:
  int FirstReadEdge(unsigned rank, unsigned lane) const;
};

// Of one data transfer, at the clock that is running.
double TransferPs(const RegisterFile& mchBar);

// The clocks that cover a time. JEDEC lets a clock count when the time exceeds it by less than 2.5 %.
int ClocksOf(int ps, double tckPs);

// The least tCCD_L that JEDEC's MR6 table allows a DDR4 device at a clock, whatever its time.
int LeastTccdL(double tckPs);

}  // namespace sim
