#include "sim/board/channel/view.h"

namespace sim {
namespace {

using namespace timing_registers;

// Each register has a byte for the same bank group, another group, another rank and another DIMM.
using Floors = std::array<int, 4>;

Floors Less(Floors nominal, const TurnaroundSlack& slack) {
  return {nominal[0] - slack.SameRank, nominal[1] - slack.SameRank, nominal[2] - slack.OtherRank,
          nominal[3] - slack.OtherDimm};
}

}  // namespace

double TransferPs(const RegisterFile& mchBar) {
  const u32 status = mchBar[0x5E04];
  const double ratio = Bits(status, 3, 0) + 16 * BitSet(status, 5) + 0.5 * BitSet(status, 8);
  return (BitSet(mchBar[0x5E00], 4) ? 5000 : 3750) / std::max(ratio, 1.0);
}

int ChannelView::LatestReadEdge(unsigned rank) const {
  int latest = 0;
  for (unsigned lane = 0; lane < LanesInUse(); ++lane) latest = std::max(latest, FirstReadEdge(rank, lane));
  return latest;
}

int ChannelView::RoundTripFloor(unsigned rank) const {
  return (LatestReadEdge(rank) + 63) / 64 + Truth.RoundTripMargin;
}

// Nothing tightens the turnarounds of LPDDR3, so it has no floors here.
ChannelView::Gaps ChannelView::Turnarounds(u8 rankMask) const {
  if (Type == DramType::Lpddr3) return {};
  const double transferPs = TransferPs(Registers);
  const int lead = CasLatency() - CasWriteLatency();
  const int readToWrite = lead + 7 + (transferPs < 900) + (transferPs < 600);
  // Within a rank the channel takes two clocks more than its devices need between a write's data and a read.
  const auto [rated, ratedOtherGroup] = LeastWriteToRead(rankMask);
  const int sameGroup = rated + 2;
  const int otherGroup = ratedOtherGroup + 2;
  const int otherRank = std::max(7 - lead, 4);
  struct Register {
    u32 Offset;
    std::array<std::string_view, 4> Names;
    Floors Floor;
    Floors Rated{};  // 0 where JEDEC gives no least gap
  };
  Register turnarounds[] = {
      {ReadToRead,
       {"read_to_read_same_group", "read_to_read_other_group", "read_to_read_other_rank", "read_to_read_other_dimm"},
       {4, 4, 6, 7}},
      {ReadToWrite,
       {"read_to_write_same_group", "read_to_write_other_group", "read_to_write_other_rank",
        "read_to_write_other_dimm"},
       Less({readToWrite, readToWrite, readToWrite, readToWrite + 1}, Truth.ReadToWrite)},
      {WriteToRead,
       {"write_to_read_same_group", "write_to_read_other_group", "write_to_read_other_rank",
        "write_to_read_other_dimm"},
       Less({sameGroup, otherGroup, otherRank, otherRank}, Truth.WriteToRead),
       {rated, ratedOtherGroup, 0, 0}},
      {WriteToWrite,
       {"write_to_write_same_group", "write_to_write_other_group", "write_to_write_other_rank",
        "write_to_write_other_dimm"},
       Less({4, 4, 7, 7}, Truth.WriteToWrite)},
  };

  // Between bursts of one kind, the devices need tCCD: four clocks, and on DDR4 within a bank group their tCCD_L.
  int tccdL = Type == DramType::Ddr4 ? LeastTccdL(2 * transferPs) : 4;
  for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
    const DramRatings* profile = BitSet(rankMask, rank) ? RunningProfile(rank) : nullptr;
    if (profile != nullptr) tccdL = std::max(tccdL, ClocksOf(profile->TccdL, 2 * transferPs));
  }
  for (const u32 offset : {ReadToRead, WriteToWrite}) {
    Floors& floors = std::ranges::find(turnarounds, offset, &Register::Offset)->Floor;
    floors[0] = std::max(floors[0], tccdL);
    floors[1] = std::max(floors[1], 4);
  }

  const bool bothRanksOfADimm = (rankMask & 0b0011) == 0b0011 || (rankMask & 0b1100) == 0b1100;
  const bool exercised[] = {true, true, bothRanksOfADimm, (rankMask & 0b0011) && (rankMask & 0b1100)};
  Gaps gaps;
  for (const auto& [offset, names, floors, ratedGaps] : turnarounds) {
    for (unsigned field = 0; field < floors.size(); ++field) {
      const int value = static_cast<int>(Bits(Controller(offset), 8 * field + 6, 8 * field));
      const std::optional<int> least = ratedGaps[field] != 0 ? std::optional(ratedGaps[field]) : std::nullopt;
      if (exercised[field]) gaps.Items[gaps.Count++] = {names[field], value, floors[field], least};
    }
  }
  return gaps;
}

bool ChannelView::KeepsTurnarounds(u8 rankMask) const {
  return std::ranges::all_of(Turnarounds(rankMask), [](const Gap& gap) { return gap.Value >= gap.Floor; });
}

// To save power the receiver is switched on only around a read. It needs half a clock to wake, and three to stay.
bool ChannelView::ReceiverIsAwake(unsigned rank, unsigned lane) const {
  const u32 path = Lane(lane, 0x6C);
  const int gate = Bits(Lane(lane, 4 * rank), 8, 0);
  return 64 * SignedBits(path, 17, 14) + 64 <= gate && Bits(path, 20, 18) >= 3;
}

}  // namespace sim
