// Each setting has a best value that only the board knows. Away from it the eye closes smoothly, by a bounded share.
#include <cmath>

#include "sim/board/channel/view.h"

namespace sim {
namespace {

constexpr u32 CompOffsets = 0x68;
constexpr u32 DriveCodes = 0x3A00;
constexpr u32 TerminationCodes = 0x3A04;
constexpr u32 CommandCodes = 0x3A08;

// Half of `worst` is lost at a distance of `reach`.
double Loss(double distance, double reach, double worst) {
  return worst * distance * distance / (distance * distance + reach * reach);
}

// --- The DRAM's terminations, as conductances in units of 1/240 ohm, from the ohms that the devices take

constexpr double UnitOhms = 240;
constexpr double TraceOhms = 15;

double Conductance(int ohms) { return ohms == 0 ? 0 : UnitOhms / ohms; }

double Nominal(const DramRank& rank) { return Conductance(rank.RttNomOhms()); }

double Parked(const DramRank& rank) { return Conductance(rank.RttParkOhms()); }

double WhileWritten(const DramRank& rank) { return Conductance(rank.RttWrOhms()); }

double BehindTrace(double conductance) { return conductance / (1 + conductance * TraceOhms / UnitOhms); }

// The first rank of the other DIMM terminates with its nominal value; every other idle rank is parked.
double IdleConductance(const ChannelView& view, unsigned target) {
  double sum = 0;
  for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
    if (rank == target || !view.Rank(rank).Present) continue;
    sum += BehindTrace(rank / 2 != target / 2 && rank % 2 == 0 ? Nominal(view.Rank(rank)) : Parked(view.Rank(rank)));
  }
  return sum;
}

// The truth's best drive is the technology's default strength (0) or the next one (1).
int BestDriveOhms(DramType type, unsigned best) {
  constexpr int Ddr4[] = {34, 48}, Ddr3[] = {40, 34}, Lpddr3[] = {34, 40};
  return (type == DramType::Ddr4 ? Ddr4 : type == DramType::Ddr3 ? Ddr3 : Lpddr3)[std::min(best, 1u)];
}

// DDR4 terminates to the supply, so the middle of the swing, as a share of the supply, rises with the load.
double SwingMiddle(double driverOhms, double conductance) {
  const double load = driverOhms * conductance / UnitOhms;
  return (1 + load / (1 + load)) / 2;
}

// Mobile receivers follow the swing by themselves.
double ReadVrefShift(const ChannelView& view) {
  if (view.Type != DramType::Ddr4 || IsMobile(view.Board)) return 0;
  constexpr double DramDriverOhms = 49, ReceiverConductance = 4, StepsPerSupply = 384, StepZero = 0.75;
  double idle = 0;
  double ranks = 0;
  for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
    if (view.Rank(rank).Present) idle += IdleConductance(view, rank), ++ranks;
  }
  return StepsPerSupply * (SwingMiddle(DramDriverOhms, ReceiverConductance + idle / ranks) - StepZero);
}

double WriteVrefShift(const ChannelView& view, double own, double idle) {
  if (view.Type != DramType::Ddr4) return 0;
  constexpr double SupplyMv = 1200, StepZeroMv = 820, StepMv = 7.8;
  const double atPin = SwingMiddle(IsMobile(view.Board) ? 40 : 26, BehindTrace(own) + idle);
  const double atDie = atPin + (1 - atPin) * BehindTrace(own) * TraceOhms / UnitOhms;
  return (SupplyMv * atDie - StepZeroMv) / StepMv;
}

}  // namespace

ChannelView::RankQuality ChannelView::QualityOfRank(unsigned rank) const {
  const double own = WhileWritten(Rank(rank));
  const double idle = IdleConductance(*this, rank);
  const double reflections = Loss(idle - BehindTrace(Truth.BestIdleConductance), 5, 0.18);
  const double ringing = Type == DramType::Ddr4 && own == 0 ? 0.2 : 0;  // at an open stub
  return {
      .Read = 1 - reflections - (Rank(rank).DriveOhms() != BestDriveOhms(Type, Truth.BestDramDrive) ? 0.03 : 0),
      .Write = 1 - reflections - ringing - Loss(own - UnitOhms / Truth.BestWriteOhms, 2, 0.08),
      .ReadVrefShift = ReadVrefShift(*this),
      .WriteVrefShift = WriteVrefShift(*this, own, idle),
  };
}

ChannelView::ReadSettings ChannelView::ReadSettingErrors(unsigned rank, unsigned lane) const {
  const LaneTruth& best = Truth.Lanes[lane];
  const u32 codes = Registers[TerminationCodes];
  const u32 offsets = Lane(lane, CompOffsets);
  const int up = Bits(codes, 5, 0) + SignedBits(offsets, 16, 12);
  const int down = Bits(codes, 31, 26) + SignedBits(offsets, 21, 17);
  const u32 field = Bits(Lane(lane, 4 * rank), 19, 15);
  const int equalization = BitSet(field, 0) ? 1 + Bits(field, 4, 1) : 0;
  return {
      .Termination = (up + down - 1) / 2.0 - best.BestTermination,
      .Equalization = equalization - Truth.Ranks[rank].Lanes[lane].BestRxEqualization,
      .Setting = static_cast<int>(Bits(Lane(lane, 0x6C), 13, 10)) - best.BestRxSetting,
      .Bias = static_cast<int>(Bits(Lane(lane, 0x70), 28, 26)) - best.BestRxBias,
  };
}

ChannelView::WriteSettings ChannelView::WriteSettingErrors(unsigned rank, unsigned lane) const {
  const LaneTruth& best = Truth.Lanes[lane];
  const u32 codes = Registers[DriveCodes];
  const u32 offsets = Lane(lane, CompOffsets);
  return {
      .Equalization = static_cast<int>(Bits(Lane(lane, 0x20 + 4 * rank), 23, 20)) - best.BestTxEqualization,
      .DriveUp = static_cast<int>(Bits(codes, 5, 0)) + SignedBits(offsets, 5, 0) - best.BestDrive,
      .DriveDown = static_cast<int>(Bits(codes, 14, 9)) + SignedBits(offsets, 11, 6) - 1 - best.BestDrive,
      .Slew = static_cast<int>(Bits(codes, 24, 20)) + SignedBits(offsets, 31, 27) - best.BestSlew,
  };
}

ChannelView::CommandSettings ChannelView::CommandSettingErrors() const {
  const u32 codes = Registers[CommandCodes];
  const u32 offsets = Group(0x1A04);
  return {
      .Slew = static_cast<int>(Bits(codes, 5, 0)) + SignedBits(offsets, 4, 0) - Truth.BestCommandSlew,
      .Drive = static_cast<int>(Bits(codes, 17, 12)) + SignedBits(offsets, 12, 9) - Truth.BestCommandDrive,
      .Setting = static_cast<int>(Bits(Group(0x1A0C), 14, 13)) - Truth.BestCommandSetting,
  };
}

namespace {

// A termination that is far stronger or weaker than the best moves the crossing points by whole steps.
double TerminationShift(int shift, double off) {
  constexpr double FarOff = 1;  // of conductance, in units of 1/240 ohm
  return std::abs(off) >= FarOff ? off > 0 ? shift : -shift : 0;
}

}  // namespace

double ChannelView::ReadEyeShift(unsigned rank, unsigned lane) const {
  return TerminationShift(Truth.Lanes[lane].ReadShift,
                          IdleConductance(*this, rank) - BehindTrace(Truth.BestIdleConductance));
}

double ChannelView::WriteEyeShift(unsigned rank, unsigned lane) const {
  return TerminationShift(Truth.Lanes[lane].WriteShift, WhileWritten(Rank(rank)) - UnitOhms / Truth.BestWriteOhms);
}

double ChannelView::ReadQuality(unsigned rank, unsigned lane) const {
  const ReadSettings off = ReadSettingErrors(rank, lane);
  return 1 - Loss(off.Termination, 7, 0.09) - Loss(off.Equalization, 4, 0.07) - Loss(off.Setting, 6, 0.06) -
         Loss(off.Bias, 2, 0.04);
}

double ChannelView::WriteQuality(unsigned rank, unsigned lane) const {
  const WriteSettings off = WriteSettingErrors(rank, lane);
  const bool slewUncontrolled = BitSet(Lane(lane, 0x70), 31);
  return 1 - Loss(off.Equalization, 4, 0.09) - Loss(off.DriveUp, 7, 0.05) - Loss(off.DriveDown, 7, 0.05) -
         (slewUncontrolled ? 0.06 : Loss(off.Slew, 7, 0.06));
}

double ChannelView::CommandQuality() const {
  const CommandSettings off = CommandSettingErrors();
  return 1 - Loss(off.Slew, 12, 0.06) - Loss(off.Drive, 10, 0.06) - Loss(off.Setting, 2, 0.04);
}

}  // namespace sim
