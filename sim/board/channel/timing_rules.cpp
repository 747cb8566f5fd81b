#include <cmath>
#include <span>

#include <fmt/core.h>

#include "sim/board/channel/view.h"

namespace sim {
namespace {

using namespace timing_registers;

// A field of a register, by its highest and lowest bit.
struct FieldBits {
  unsigned High, Low;
  int Of(u32 value) const { return static_cast<int>(Bits(value, High, Low)); }
};

constexpr FieldBits TrcdTrp{5, 0}, TrpAllBanksExtra{7, 6}, Tras{14, 8}, Trtp{19, 16}, WriteToPrecharge{30, 24};
constexpr FieldBits Tfaw{5, 0}, TrrdSameGroup{11, 8}, TrrdOtherGroup{15, 12};
constexpr FieldBits Trefi{15, 0}, Trfc{25, 16};
// The same-group and other-group gaps of the turnaround registers; that from a write to a read within a group is wider.
constexpr FieldBits SameGroupGap{5, 0}, OtherGroupGap{13, 8}, WriteToReadWithinGroup{6, 0};

// A burst of eight takes four clocks.
constexpr int BurstClocks = 4;
// JEDEC's least gap between two reads or two writes, and its least tRRD and tRTP, in clocks.
constexpr int LeastTccd = 4;
constexpr int LeastTrtp = 4;
// And its least tWTR: tWTR_S of DDR4 may be two clocks.
constexpr int LeastTwtr = 4, LeastTwtrS = 2;
int LeastTrrd(DramType type) { return type == DramType::Lpddr3 ? 2 : 4; }

// The least CAS write latency that JEDEC allows at a clock.
int LeastCwl(DramType type, double tckPs) {
  static constexpr BinRow Ddr4[] = {{1250, 9}, {1071, 10}, {937, 11}, {833, 12}, {750, 14}, {682, 16}};
  static constexpr BinRow Ddr3[] = {{2500, 5}, {1875, 6}, {1500, 7}, {1250, 8}, {1071, 9}, {938, 10}};
  return ValueAtClock(type == DramType::Ddr4 ? std::span<const BinRow>(Ddr4) : Ddr3, tckPs);
}

// In clocks. DDR4 spreads the code over bits 11:9 and 13.
int WriteRecoveryOfMr0(DramType type, u16 mr0) {
  constexpr int Ddr4ByCode[16] = {10, 12, 14, 16, 18, 20, 24, 22, 26, 28};
  constexpr int Ddr3ByCode[8] = {16, 5, 6, 7, 8, 10, 12, 14};
  return type == DramType::Ddr4 ? Ddr4ByCode[Bits(mr0, 11, 9) | BitSet(mr0, 13) << 3] : Ddr3ByCode[Bits(mr0, 11, 9)];
}

int TccdLOfMr6(u16 mr6) { return Bits(mr6, 12, 10) + 4; }

// What the controller and the rank's mode registers set, in clocks.
struct Programmed {
  double TckPs;
  int Cl, Cwl, TrcdTrp, TrpAllBanks, Tras, Trtp, WriteToPrecharge, Tfaw, TrrdSameGroup, TrrdOtherGroup, Trfc, Trefi;
  int TccdSameGroup, TccdOtherGroup;
  int WriteToReadSameGroup, WriteToReadOtherGroup;
  int DeviceCl, DeviceCwl, DeviceWriteRecovery, DeviceTccdL;

  int Twr() const { return WriteToPrecharge - Cwl - BurstClocks; }
  // From the end of a write's data to a read command.
  int Twtr(int gap) const { return gap - Cwl - BurstClocks; }
};

Programmed ProgrammedOf(const ChannelView& view, const DramRank& rank) {
  const u32 precharge = view.Controller(Precharge);
  const u32 activate = view.Controller(Activate);
  const u32 readToRead = view.Controller(ReadToRead);
  const u32 writeToWrite = view.Controller(WriteToWrite);
  const u32 writeToRead = view.Controller(WriteToRead);
  const u32 refresh = view.Controller(Refresh);
  const bool ddr = rank.Type != DramType::Lpddr3;
  return {
      .TckPs = 2 * TransferPs(view.Registers),
      .Cl = view.CasLatency(),
      .Cwl = view.CasWriteLatency(),
      .TrcdTrp = TrcdTrp.Of(precharge),
      .TrpAllBanks = TrcdTrp.Of(precharge) + (ddr ? 0 : TrpAllBanksExtra.Of(precharge)),
      .Tras = Tras.Of(precharge),
      .Trtp = Trtp.Of(precharge),
      .WriteToPrecharge = WriteToPrecharge.Of(precharge),
      .Tfaw = Tfaw.Of(activate),
      .TrrdSameGroup = TrrdSameGroup.Of(activate),
      .TrrdOtherGroup = TrrdOtherGroup.Of(activate),
      .Trfc = Trfc.Of(refresh),
      .Trefi = Trefi.Of(refresh),
      .TccdSameGroup = std::min(SameGroupGap.Of(readToRead), SameGroupGap.Of(writeToWrite)),
      .TccdOtherGroup = std::min(OtherGroupGap.Of(readToRead), OtherGroupGap.Of(writeToWrite)),
      .WriteToReadSameGroup = WriteToReadWithinGroup.Of(writeToRead),
      .WriteToReadOtherGroup = OtherGroupGap.Of(writeToRead),
      .DeviceCl = static_cast<int>(rank.ReadLatency()),
      .DeviceCwl = static_cast<int>(rank.WriteLatency()),
      .DeviceWriteRecovery = ddr ? WriteRecoveryOfMr0(rank.Type, rank.Now.Mr[0]) : 0,
      .DeviceTccdL = rank.Type == DramType::Ddr4 ? TccdLOfMr6(rank.Now.Mr[6]) : 0,
  };
}

class RuleBook {
 public:
  RuleBook(unsigned channel, unsigned rank) : channel_(channel), rank_(rank) {}

  // `why` is a text, or what makes one: it is only needed when the rule is broken.
  void AtLeast(std::string_view what, int clocks, int least, const auto& why) {
    if (clocks >= least) return;
    if constexpr (std::is_invocable_v<decltype(why)>) {
      Note(fmt::format("{} is {} clocks, below the {} {}", what, clocks, least, why()));
    } else {
      Note(fmt::format("{} is {} clocks, below the {} {}", what, clocks, least, why));
    }
  }
  void Note(std::string_view rule) { broken_.push_back(fmt::format("channel {} rank {}: {}", channel_, rank_, rule)); }

  std::vector<std::string> Broken() && { return std::move(broken_); }
  bool Kept() const { return broken_.empty(); }

 private:
  unsigned channel_, rank_;
  std::vector<std::string> broken_;
};

// Those that hold whatever the device is rated for: fixed by JEDEC, or one register against its twin.
void CheckFixedRules(const Programmed& set, DramType type, RuleBook& rules) {
  constexpr std::string_view Jedec = "that JEDEC allows";
  rules.AtLeast("tCCD_S", set.TccdOtherGroup, LeastTccd, Jedec);
  if (type == DramType::Ddr4) {
    const auto ofMr6 = [&] { return fmt::format("that JEDEC's MR6 table gives at {:.0f} MT/s", 2e6 / set.TckPs); };
    rules.AtLeast("tCCD_L", set.TccdSameGroup, LeastTccdL(set.TckPs), ofMr6);
    rules.AtLeast("tCCD_L in MR6", set.DeviceTccdL, LeastTccdL(set.TckPs), ofMr6);
  } else {
    rules.AtLeast("tCCD", set.TccdSameGroup, LeastTccd, Jedec);
  }
  if (set.DeviceCl != set.Cl)
    rules.Note(fmt::format("the controller's tCL of {} differs from the CL of {} in the mode registers", set.Cl,
                           set.DeviceCl));
  if (set.DeviceCwl != set.Cwl + (type == DramType::Lpddr3 ? 1 : 0))
    rules.Note(fmt::format("the controller's tCWL of {} differs from the CWL of {} in the mode registers", set.Cwl,
                           set.DeviceCwl));
  // Every row must be refreshed within the devices' retention time: 8192 refreshes in 64 ms, in 32 ms on LPDDR3.
  const double longestTrefiPs = (type == DramType::Lpddr3 ? 32e9 : 64e9) / 8192;
  if (set.Trefi * set.TckPs > longestTrefiPs)
    rules.Note(fmt::format("tREFI is {} clocks, longer than the {:.1f} ns in which JEDEC has the devices refreshed",
                           set.Trefi, longestTrefiPs / 1000));
  if (type == DramType::Lpddr3) return;
  rules.AtLeast("CWL in MR2", set.DeviceCwl, LeastCwl(type, set.TckPs), "that JEDEC allows at this clock");
  rules.AtLeast("the controller's tWR", set.Twr(), set.DeviceWriteRecovery, "of the write recovery in MR0");
  if (type == DramType::Ddr4) rules.AtLeast("the controller's tCCD_L", set.TccdSameGroup, set.DeviceTccdL, "of MR6");
}

void CheckRatings(const Programmed& set, DramType type, const DramRatings& rated, RuleBook& rules) {
  const auto why = [&] {
    return fmt::format("that the {} profile needs at {:.0f} MT/s", rated.Profile, 2e6 / set.TckPs);
  };
  const auto clocks = [&](int ps) { return ClocksOf(ps, set.TckPs); };
  if (set.TckPs + 1 < rated.Tck)
    rules.Note(fmt::format("the clock of {:.0f} ps is shorter than the {} ps that the {} profile rates", set.TckPs,
                           rated.Tck, rated.Profile));
  rules.AtLeast("tCL", set.Cl, clocks(rated.Taa), why);
  rules.AtLeast("CL in the mode registers", set.DeviceCl, clocks(rated.Taa), why);
  if (rated.CasLatencies != 0 && !BitSet(rated.CasLatencies, set.DeviceCl))
    rules.Note(fmt::format("CL {} is not among those that the {} profile supports", set.DeviceCl, rated.Profile));
  rules.AtLeast("tRCD", set.TrcdTrp, clocks(rated.Trcd), why);
  rules.AtLeast("tRP", set.TrcdTrp, clocks(rated.Trp), why);
  if (type == DramType::Lpddr3) rules.AtLeast("tRPab", set.TrpAllBanks, clocks(rated.TrpAllBanks), why);
  rules.AtLeast("tRAS", set.Tras, clocks(rated.Tras), why);
  rules.AtLeast("tRTP", set.Trtp, std::max(LeastTrtp, clocks(rated.Trtp)), why);
  rules.AtLeast("tFAW", set.Tfaw, clocks(rated.Tfaw), why);
  rules.AtLeast("tRFC", set.Trfc, clocks(rated.Trfc), why);
  if (type == DramType::Ddr4) {
    rules.AtLeast("tRRD_L", set.TrrdSameGroup, std::max(LeastTrrd(type), clocks(rated.TrrdL)), why);
    rules.AtLeast("tRRD_S", set.TrrdOtherGroup, std::max(LeastTrrd(type), clocks(rated.Trrd)), why);
    rules.AtLeast("tCCD_L", set.TccdSameGroup, clocks(rated.TccdL), why);
    rules.AtLeast("tCCD_L in MR6", set.DeviceTccdL, clocks(rated.TccdL), why);
  } else {
    rules.AtLeast("tRRD", std::min(set.TrrdSameGroup, set.TrrdOtherGroup),
                  std::max(LeastTrrd(type), clocks(rated.Trrd)), why);
  }
  // An LPDDR3 device takes a write's data a clock after its write latency, so write recovery starts a clock later.
  const int dataLater = type == DramType::Lpddr3 ? 1 : 0;
  rules.AtLeast("tWR", set.Twr() - dataLater, clocks(rated.Twr), why);
  if (type == DramType::Ddr4) {
    rules.AtLeast("tWTR_L", set.Twtr(set.WriteToReadSameGroup), std::max(LeastTwtr, clocks(rated.TwtrL)), why);
    rules.AtLeast("tWTR_S", set.Twtr(set.WriteToReadOtherGroup), std::max(LeastTwtrS, clocks(rated.Twtr)), why);
  } else {
    rules.AtLeast("tWTR", set.Twtr(std::min(set.WriteToReadSameGroup, set.WriteToReadOtherGroup)) - dataLater,
                  std::max(LeastTwtr, clocks(rated.Twtr)), why);
  }
  if (type == DramType::Lpddr3) return;
  rules.AtLeast("write recovery in MR0", set.DeviceWriteRecovery, clocks(rated.Twr), why);
}

}  // namespace

int ClocksOf(int ps, double tckPs) { return std::max(0, static_cast<int>(std::ceil(ps / tckPs - 0.025))); }

// MR6 of a DDR4 device sets its tCCD_L by the data rate: 4 clocks up to 1333 MT/s, 5 up to 1866, 6 up to 2400, 7 up
// to 2666 and 8 up to 3200.
int LeastTccdL(double tckPs) {
  static constexpr BinRow Rows[] = {{1500, 4}, {1071, 5}, {833, 6}, {750, 7}, {625, 8}};
  return ValueAtClock(Rows, tckPs);
}

const DramRatings* ChannelView::RunningProfile(unsigned rank) const {
  const double tckPs = 2 * TransferPs(Registers);
  const DramRatings *slowestReached = nullptr, *fastest = nullptr;
  for (const DramRatings& profile : Dram.Ratings(Channel, rank)) {
    if (tckPs + 1 >= profile.Tck && (slowestReached == nullptr || profile.Tck > slowestReached->Tck))
      slowestReached = &profile;
    if (fastest == nullptr || profile.Tck < fastest->Tck) fastest = &profile;
  }
  // A clock beyond every rating is nearest to the fastest.
  return slowestReached != nullptr ? slowestReached : fastest;
}

std::array<int, 2> ChannelView::LeastWriteToRead(u8 rankMask) const {
  const double tckPs = 2 * TransferPs(Registers);
  int withinGroup = LeastTwtr, betweenGroups = Type == DramType::Ddr4 ? LeastTwtrS : LeastTwtr;
  for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
    const DramRatings* rated = BitSet(rankMask, rank) ? RunningProfile(rank) : nullptr;
    if (rated == nullptr) continue;
    withinGroup = std::max(withinGroup, ClocksOf(rated->TwtrL, tckPs));
    betweenGroups = std::max(betweenGroups, ClocksOf(Type == DramType::Ddr4 ? rated->Twtr : rated->TwtrL, tckPs));
  }
  const int afterData = CasWriteLatency() + BurstClocks + (Type == DramType::Lpddr3 ? 1 : 0);
  return {afterData + withinGroup, afterData + betweenGroups};
}

std::vector<std::string> ChannelView::BrokenTimingRules(unsigned rank) const {
  const DramRank& target = Rank(rank);
  if (!target.Present) return {};
  const Programmed set = ProgrammedOf(*this, target);
  RuleBook rules(Channel, rank);
  CheckFixedRules(set, target.Type, rules);

  // Any profile that the module offers may be the one that runs: the board has no model of the supply that would
  // tell them apart. When none is kept, the one whose clock runs tells best what went wrong.
  const std::vector<DramRatings>& profiles = Dram.Ratings(Channel, rank);
  std::optional<RuleBook> closest;
  bool closestClockFits = false;
  for (const DramRatings& profile : profiles) {
    RuleBook ofProfile(Channel, rank);
    CheckRatings(set, target.Type, profile, ofProfile);
    if (ofProfile.Kept()) return std::move(rules).Broken();
    const bool clockFits = set.TckPs + 1 >= profile.Tck;
    if (!closest || (clockFits && !closestClockFits)) {
      closest = std::move(ofProfile);
      closestClockFits = clockFits;
    }
  }
  std::vector<std::string> broken = std::move(rules).Broken();
  if (closest) std::ranges::move(std::move(*closest).Broken(), std::back_inserter(broken));
  return broken;
}

}  // namespace sim
