#include <fmt/core.h>
#include <gmock/gmock.h>

#include "sim/board/ddr_channel.h"
#include "sim/board/host_bridge.h"
#include "sim/board/pmc.h"
#include "tests/pei/support/bench.h"

namespace vey::test {
namespace {

using sim::BitSet;
using sim::DramType;
using sim::Wait;
using testing::HasSubstr;

constexpr u8 ModeRegisterSet = 0b1000;  // no activate; RAS#, CAS# and WE# low
constexpr u8 ZqCalibration = 0b1110;
constexpr u32 ZqLong = 1u << 10;

std::string Rules(sim::DdrChannel& channel) { return testing::PrintToString(channel.BrokenTimingRules()); }

// --- Mode registers

// A board of the technology, trained, on which each write is tried on channel 0 rank 0 and then taken back.
class TrainedBoard {
 public:
  explicit TrainedBoard(std::string_view name) : bench_(LoadBoard(name)) {
    EXPECT_TRUE(bench_.Boot(sim::PowerEvent::Cold).Succeeded());
    EXPECT_TRUE(Channel().CarriesTraffic());
    EXPECT_THAT(Dram().BrokenRules(), testing::IsEmpty());
  }

  sim::DdrChannel& Channel() { return bench_.Board.Get<sim::DdrChannel>(); }
  sim::Dram& Dram() { return bench_.Board.Get<sim::Dram>(); }
  const sim::DramRank& Rank() { return Dram().Rank(0, 0); }

  void Write(u8 number, u16 value) {
    bench_.Board.Clock().Advance(10'000);
    if (Rank().Type == DramType::Lpddr3) {
      Dram().WriteLpddrRegister(0, 0, number, static_cast<u8>(value));
    } else {
      Dram().Command(0, 0, ModeRegisterSet, number, value);
    }
  }
  // Takes the register back and forgets what the rank was given, as a reset of the platform would.
  void Restore(u8 number, u16 value) {
    Write(number, value);
    Dram().Reset(sim::ResetKind::Warm);
  }

 private:
  Bench bench_;
};

// One for each technology, trained once for the tests that share it.
TrainedBoard& Trained(DramType type) {
  static std::map<DramType, std::unique_ptr<TrainedBoard>> boards;
  std::unique_ptr<TrainedBoard>& board = boards[type];
  if (!board) {
    board = std::make_unique<TrainedBoard>(type == DramType::Ddr4   ? "desktop-ddr4"
                                           : type == DramType::Ddr3 ? "desktop-ddr3l"
                                                                    : "mobile-lpddr3");
  }
  return *board;
}

unsigned WidthOf(const sim::ModeRegisterField& field) { return std::popcount(field.Bits) + (field.HasExtra ? 1 : 0); }

// The register value that puts `code` into the field, or nothing when the code needs another register changed.
std::optional<u16> WithCode(const sim::ModeRegisterField& field, std::span<const u16> registers, u32 code) {
  u16 value = registers[field.Register] & ~field.Bits;
  unsigned next = 0;
  for (unsigned bit = 0; bit < 16; ++bit) {
    if (BitSet(field.Bits, bit)) value |= u16{BitSet(code, next++)} << bit;
  }
  if (field.HasExtra && BitSet(code, next) != BitSet(registers[field.ExtraRegister], field.ExtraBit)) return {};
  return value;
}

// Each field of the list in turn, with the first three codes that JEDEC leaves undefined for it, and each bit of a
// register that no field holds: the rank stops answering and the boot's rules name the field or the bit.
TEST(DramJedec, EveryUndefinedCodeOfEveryFieldLeavesTheRankDeadAndIsNamed) {
  for (const DramType type : {DramType::Ddr4, DramType::Ddr3, DramType::Lpddr3}) {
    SCOPED_TRACE(sim::NameOf(type));
    TrainedBoard& board = Trained(type);
    for (const sim::ModeRegisterField& field : sim::ModeRegisterFields()) {
      if (field.Type != type) continue;
      const auto registers = board.Rank().Now.Mr;
      const u16 was = registers[field.Register];
      unsigned tried = 0;
      for (u32 code = 0; code < (1u << WidthOf(field)) && tried < 3; ++code) {
        const std::optional<u16> value = WithCode(field, registers, code);
        if (!value) continue;
        auto with = registers;
        with[field.Register] = *value;
        const bool defined = !field.OnlyCodes.empty() ? std::ranges::count(field.OnlyCodes, code) != 0
                                                      : field.ByCode.empty() || sim::MeaningOf(field, with) >= 0 ||
                                                            sim::MeaningOf(field, with) == sim::HighImpedance;
        if (defined) continue;
        SCOPED_TRACE(fmt::format("MR{} {} code {:#x}", field.Register, field.Name, code));
        ++tried;
        board.Write(field.Register, *value);
        EXPECT_FALSE(board.Channel().CarriesTraffic());
        EXPECT_THAT(Rules(board.Channel()),
                    HasSubstr(fmt::format("MR{} {} code {:#x}", field.Register, field.Name, code)));
        board.Restore(field.Register, was);
        ASSERT_TRUE(board.Channel().CarriesTraffic());
      }
    }
    // Bits outside every field, of each register with fields.
    for (u8 number = 0; number < 64; ++number) {
      u16 named = 0;
      for (const sim::ModeRegisterField& field : sim::ModeRegisterFields()) {
        if (field.Type == type && field.Register == number) named |= field.Bits;
      }
      const u16 bits = type == DramType::Ddr3 ? 0xFFFF : type == DramType::Ddr4 ? 0x3FFF : 0xFF;
      if (named == 0 || (named & bits) == bits) continue;
      const unsigned bit = std::countr_zero(static_cast<u16>(bits & ~named));
      SCOPED_TRACE(fmt::format("MR{} bit {}", number, bit));
      const u16 was = board.Rank().Now.Mr[number];
      board.Write(number, was | 1u << bit);
      EXPECT_FALSE(board.Channel().CarriesTraffic());
      EXPECT_THAT(Rules(board.Channel()), HasSubstr(fmt::format("MR{} bit {} is one that", number, bit)));
      board.Restore(number, was);
    }
  }
}

// What JEDEC's tables say, worked by hand: a value of one register, and the fault it is (empty: none) or what the
// devices then take.
struct Code {
  DramType Type;
  u8 Register;
  u16 Value;
  const char* Fault;
  std::function<int(const sim::DramRank&)> Taken = nullptr;
  int Ohms = 0;
};

const auto Drive = [](const sim::DramRank& rank) { return rank.DriveOhms(); };
const auto Nominal = [](const sim::DramRank& rank) { return rank.RttNomOhms(); };
const auto Park = [](const sim::DramRank& rank) { return rank.RttParkOhms(); };
const auto Written = [](const sim::DramRank& rank) { return rank.RttWrOhms(); };

TEST(DramJedec, CodesMeanWhatJedecsTablesSay) {
  const Code codes[] = {
      // DDR4: MR1 A2:1 drive 34 (00) and 48 ohm (01), 10 and 11 reserved; Rtt_Nom A10:8 101 is RZQ/5.
      {DramType::Ddr4, 1, 0x0001, "", Drive, 34},
      {DramType::Ddr4, 1, 0x0003, "", Drive, 48},
      {DramType::Ddr4, 1, 0x0005, "MR1 output drive strength code 0x2"},
      {DramType::Ddr4, 1, 0x0501, "", Nominal, 48},
      {DramType::Ddr4, 1, 0x0721, "MR1 bit 5 is one that DDR4 reserves"},
      // MR2 A11:9: 011 Hi-Z leaves the rank unterminated while written, 100 is RZQ/3, 101 reserved.
      {DramType::Ddr4, 2, 0x0600, "", Written, 0},
      {DramType::Ddr4, 2, 0x0800, "", Written, 80},
      {DramType::Ddr4, 2, 0x0A00, "MR2 Rtt_WR code 0x5"},
      // MR0 write recovery (A13 A11:9) 1010 and CL (A12 A6:4 A2) 10100 reserved; MR6 VrefDQ 51 past range 1.
      {DramType::Ddr4, 0, 0x2400, "MR0 write recovery code 0xa"},
      {DramType::Ddr4, 0, 0x1020, "MR0 CAS latency code 0x14"},
      {DramType::Ddr4, 6, 0x0833, "MR6 VrefDQ value code 0x33"},
      {DramType::Ddr4, 5, 0x0180, "", Park, 80},
      {DramType::Ddr4, 7, 0, "DDR4 devices have no MR7 to write"},
      // DDR3: MR1 A5 and A1 drive 40 (00) and 34 ohm (01); Rtt_Nom A9 A6 A2 101 is RZQ/8, 110 reserved.
      {DramType::Ddr3, 1, 0x0002, "", Drive, 34},
      {DramType::Ddr3, 1, 0x0020, "MR1 output drive strength code 0x2"},
      {DramType::Ddr3, 1, 0x0204, "", Nominal, 30},
      {DramType::Ddr3, 1, 0x0240, "MR1 Rtt_Nom code 0x6"},
      // MR2 Rtt_WR A10:9 11 reserved; MR0 CL 0000 reserved; MR3 MPR location other than 00.
      {DramType::Ddr3, 2, 0x0600, "MR2 Rtt_WR code 0x3"},
      {DramType::Ddr3, 0, 0x0000, "MR0 CAS latency code 0x0"},
      {DramType::Ddr3, 3, 0x0001, "MR3 MPR location code 0x1"},
      {DramType::Ddr3, 4, 0, "DDR3 devices have no MR4 to write"},
      // LPDDR3: MR3 OP3:0 0001 34.3 ohm, 0000 reserved; MR2 RL code 0010 reserved; MR11 01 RZQ/4.
      {DramType::Lpddr3, 3, 0x01, "", Drive, 34},
      {DramType::Lpddr3, 3, 0x00, "MR3 output drive strength code 0x0"},
      {DramType::Lpddr3, 2, 0x12, "MR2 read and write latency code 0x2"},
      {DramType::Lpddr3, 11, 0x01, "", Written, 60},
      {DramType::Lpddr3, 10, 0x12, "MR10 calibration code 0x12"},
      {DramType::Lpddr3, 4, 0x00, "LPDDR3 devices have no MR4 to write"},
  };
  for (const DramType type : {DramType::Ddr4, DramType::Ddr3, DramType::Lpddr3}) {
    TrainedBoard& board = Trained(type);
    for (const Code& code : codes) {
      if (code.Type != type) continue;
      SCOPED_TRACE(fmt::format("{} MR{} = {:#x}", sim::NameOf(type), code.Register, code.Value));
      const u16 was = board.Rank().Now.Mr[code.Register];
      board.Write(code.Register, code.Value);
      if (*code.Fault == '\0') {
        EXPECT_THAT(board.Dram().BrokenRules(), testing::IsEmpty());
        if (code.Taken) EXPECT_EQ(code.Taken(board.Rank()), code.Ohms);
      } else {
        EXPECT_THAT(Rules(board.Channel()), HasSubstr(code.Fault));
      }
      board.Restore(code.Register, was);
    }
  }
}

// The devices run the CL and CWL that each defined code of MR0 and MR2 names, DDR4's CL 25 to 32 (A12 set) too.
TEST(DramJedec, TheDevicesRunTheLatenciesThatTheirCodesName) {
  for (const DramType type : {DramType::Ddr4, DramType::Ddr3}) {
    for (const auto& [number, name] : {std::pair<u8, std::string_view>{0, "CAS latency"}, {2, "CAS write latency"}}) {
      const sim::ModeRegisterField& field = sim::FieldNamed(type, number, name);
      for (u32 code = 0; code < field.ByCode.size(); ++code) {
        if (field.ByCode[code] == sim::ReservedCode) continue;
        sim::DramRank rank{.Present = true, .Type = type};
        rank.Now.Mr[number] = *WithCode(field, rank.Now.Mr, code);
        SCOPED_TRACE(fmt::format("{} MR{} {} code {:#x}", sim::NameOf(type), number, name, code));
        EXPECT_EQ(number == 0 ? rank.ReadLatency() : rank.WriteLatency(), field.ByCode[code]);
      }
    }
  }
}

// --- Power-up and reset

// JEDEC's sequence played on the devices of a board, each wait as long as the rule asks or as a slip leaves it.
class PowerUp {
 public:
  explicit PowerUp(std::string_view name) : bench_(LoadBoard(name)) {
    // DDR4-2400 and LPDDR3-2133 run a clock of 833 and 937.5 ps (ratio 9 and 8 of 133 MHz); DDR3-1600 one of
    // 1250 ps (ratio 6).
    const unsigned ratio = Type() == DramType::Ddr4 ? 9 : Type() == DramType::Ddr3 ? 6 : 8;
    Mchbar()[0x5E04] = ratio % 16 | ratio / 16 << 5;
  }

  DramType Type() { return Dram().Type(); }
  sim::Dram& Dram() { return bench_.Board.Get<sim::Dram>(); }
  sim::RegisterFile& Mchbar() { return bench_.Board.Get<sim::HostBridge>().MchBar; }
  const sim::DramRank& Rank() { return Dram().Rank(0, 0); }
  double TckPs() { return Type() == DramType::Ddr4 ? 833.33 : Type() == DramType::Ddr3 ? 1250 : 937.5; }

  void Wait(u64 ns) { bench_.Board.Clock().Advance(ns); }
  // As the bus writes it, so that the devices see the edge.
  void Write(sim::RegisterFile& registers, u32 offset, u32 value) {
    sim::Cycle cycle{sim::Space::Memory, true, 4, offset, value};
    registers.Access(cycle, offset);
  }
  void ResetPin(bool released) { Write(bench_.Board.Get<sim::Pmc>().Function.Config, 0xA4, released ? 1u << 26 : 0); }
  void Cke(bool high) { Write(Mchbar(), 0x4190, high ? 0xF0000 : 0); }
  void ModeRegister(u8 number, u16 value) {
    if (Type() == DramType::Lpddr3) {
      Dram().WriteLpddrRegister(0, 0, number, static_cast<u8>(value));
    } else {
      Dram().Command(0, 0, ModeRegisterSet, number, value);
    }
  }
  void Traffic() { Dram().Traffic(0, 1); }

 private:
  Bench bench_;
};

// The least of each wait, in ns at the clock that PowerUp runs; a slip replaces one.
struct Waits {
  std::map<Wait, u64> Ns;
  u64 operator[](Wait wait) const { return Ns.at(wait); }
};

Waits LeastWaits(PowerUp& board) {
  Waits waits;
  for (const sim::WaitRule& rule : sim::WaitRules()) {
    if (rule.Type != board.Type()) continue;
    const std::vector<sim::DramRatings>& rated = board.Dram().Ratings(0, 0);
    waits.Ns[rule.Name] = static_cast<u64>(std::ceil(sim::LeastNs(rule, board.TckPs(), rated.front().Trfc)));
  }
  return waits;
}

// DDR3 and DDR4: RESET# from power-on, a second pulse with the supply stable, CKE, the mode registers in JEDEC's
// order, the long calibration, a DLL reset, then a read.
void PlayDdr(PowerUp& board, const Waits& waits) {
  const bool ddr4 = board.Type() == DramType::Ddr4;
  board.Wait(waits[Wait::ResetAtPowerUp]);
  board.ResetPin(true);
  board.ResetPin(false);
  board.Wait(waits[Wait::ResetPulse]);
  board.ResetPin(true);
  board.Wait(waits[Wait::ResetToCke]);
  board.Cke(true);
  board.Wait(waits[Wait::Txpr]);
  const auto& rank = board.Rank();
  const std::vector<std::pair<u8, u16>> sequence =
      ddr4 ? std::vector<std::pair<u8, u16>>{{3, 0x200}, {6, 0x800}, {5, 0x400}, {4, 0x8},
                                             {2, 0x208}, {1, 0x101}, {0, 0xB54}}
           : std::vector<std::pair<u8, u16>>{{2, 0x418}, {3, 0}, {1, 0x44}, {0, 0x1D70}};
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    if (i != 0) board.Wait(waits[Wait::Tmrd]);
    board.ModeRegister(sequence[i].first, sequence[i].second);
  }
  board.Wait(waits[Wait::Tmod]);
  board.Dram().Command(0, 0, ZqCalibration, 0, ZqLong);
  board.Wait(waits[Wait::Tzqinit]);
  // The DLL is reset again, so that its lock time is not hidden by the calibration's.
  board.ModeRegister(0, sequence.back().second);
  board.Wait(waits[Wait::Tdllk]);
  board.Traffic();
  EXPECT_TRUE(rank.Initialized());
}

// LPDDR3: CKE, the RESET command, the devices' own initialization, the initial calibration, then the mode registers.
void PlayLpddr3(PowerUp& board, const Waits& waits) {
  board.Cke(true);
  board.Wait(waits[Wait::Tinit3]);
  board.ModeRegister(63, 0xFC);
  board.Wait(waits[Wait::Tinit5]);
  board.ModeRegister(10, 0xFF);
  board.Wait(waits[Wait::Tzqinit]);
  const std::pair<u8, u8> sequence[] = {{2, 0x1E}, {1, 0x43}, {3, 0x01}};
  for (std::size_t i = 0; i < std::size(sequence); ++i) {
    if (i != 0) board.Wait(waits[Wait::Tmrw]);
    board.ModeRegister(sequence[i].first, sequence[i].second);
  }
  EXPECT_TRUE(board.Rank().Initialized());
}

void Play(PowerUp& board, const Waits& waits) {
  board.Type() == DramType::Lpddr3 ? PlayLpddr3(board, waits) : PlayDdr(board, waits);
}

TEST(DramJedec, ThePowerUpSequenceWithJedecsLeastWaitsBreaksNoRule) {
  for (const char* name : {"desktop-ddr4", "desktop-ddr3l", "mobile-lpddr3"}) {
    SCOPED_TRACE(name);
    PowerUp board(name);
    Play(board, LeastWaits(board));
    EXPECT_THAT(board.Dram().BrokenRules(), testing::IsEmpty());
  }
}

// Every wait of the list, cut short by a nanosecond, and given in the wrong unit (µs or clocks taken for ns, ns for
// µs): each is named. tMRD, tMOD and tMRW are a few clocks, which no wrong unit makes shorter.
TEST(DramJedec, EachWaitCutShortOrInTheWrongUnitIsNamed) {
  for (const char* name : {"desktop-ddr4", "desktop-ddr3l", "mobile-lpddr3"}) {
    SCOPED_TRACE(name);
    PowerUp probe(name);
    const Waits leastWaits = LeastWaits(probe);
    for (const sim::WaitRule& rule : sim::WaitRules()) {
      const bool later = rule.Name == Wait::Tzqoper || rule.Name == Wait::Tzqcs || rule.Name == Wait::LpddrZqReset;
      if (rule.Type != probe.Type() || rule.Name == Wait::CkeLowAtReset || later) continue;
      const u64 least = leastWaits[rule.Name];
      const bool inMicroseconds = rule.LeastNs >= 1000 && rule.LeastClocks == 0;
      std::vector<u64> slips = {least - 1};
      if (inMicroseconds) slips.push_back(least / 1000);  // µs read as ns
      if (rule.LeastClocks >= 64)
        slips.push_back(rule.LeastClocks * 1000 / 1250);  // clocks read as ns of a slower part
      for (const u64 given : slips) {
        if (given >= least) continue;
        SCOPED_TRACE(fmt::format("{} of {} ns given as {} ns", rule.Symbol, least, given));
        PowerUp board(name);
        Waits waits = LeastWaits(board);
        waits.Ns[rule.Name] = given;
        Play(board, waits);
        EXPECT_THAT(testing::PrintToString(board.Dram().BrokenRules()), HasSubstr(std::string(rule.Symbol) + " ("));
      }
    }
  }
}

// The later calibrations, and the CKE and RESET# order, outside the power-up sequence.
TEST(DramJedec, CalibrationsAndCkeAtResetAreCounted) {
  PowerUp ddr4("desktop-ddr4");
  Play(ddr4, LeastWaits(ddr4));
  ddr4.Dram().Command(0, 0, ZqCalibration, 0, ZqLong);
  ddr4.Wait(LeastWaits(ddr4)[Wait::Tzqoper] - 1);
  ddr4.Traffic();
  ddr4.Dram().Command(0, 0, ZqCalibration, 0, 0);
  ddr4.Wait(LeastWaits(ddr4)[Wait::Tzqcs] - 1);
  ddr4.Traffic();
  ddr4.ResetPin(false);
  ddr4.Wait(LeastWaits(ddr4)[Wait::ResetPulse]);
  ddr4.ResetPin(true);  // CKE still high
  EXPECT_THAT(testing::PrintToString(ddr4.Dram().BrokenRules()),
              testing::AllOf(HasSubstr("tZQoper ("), HasSubstr("tZQCS ("), HasSubstr("CKE is high while RESET#")));

  PowerUp lpddr3("mobile-lpddr3");
  Play(lpddr3, LeastWaits(lpddr3));
  lpddr3.ModeRegister(10, 0x56);
  lpddr3.Wait(LeastWaits(lpddr3)[Wait::Tzqcs] - 1);
  lpddr3.ModeRegister(10, 0xC3);
  lpddr3.Wait(LeastWaits(lpddr3)[Wait::LpddrZqReset] - 1);
  lpddr3.ModeRegister(10, 0xAB);
  lpddr3.Wait(LeastWaits(lpddr3)[Wait::Tzqoper] - 1);
  lpddr3.Traffic();
  EXPECT_THAT(testing::PrintToString(lpddr3.Dram().BrokenRules()),
              testing::AllOf(HasSubstr("tZQCS ("), HasSubstr("tZQRESET ("), HasSubstr("tZQCL (")));
}

// Through the firmware: a slip made while it trains fails the boot, and the rule is the boot's line.
TEST(DramJedec, ASlipWhileTrainingFailsTheBootWithItsRule) {
  const auto write = [](sim::RegisterFile& registers, u32 offset, u32 value) {
    sim::Cycle cycle{sim::Space::Memory, true, 4, offset, value};
    registers.Access(cycle, offset);
  };
  const struct {
    const char* Name;
    std::function<void(sim::Board&)> Slip;
    const char* Rule;
  } slips[] = {
      {"RESET# pulsed for no time",
       [&](sim::Board& board) {
         write(board.Get<sim::Pmc>().Function.Config, 0xA4, 0);
         write(board.Get<sim::Pmc>().Function.Config, 0xA4, 1u << 26);
       },
       "channel 0 rank 0: tPW_RESET_S ("},
      {"a drive strength that DDR4 reserves",
       [](sim::Board& board) {
         sim::Dram& dram = board.Get<sim::Dram>();
         dram.Command(0, 0, ModeRegisterSet, 1, dram.Rank(0, 0).Now.Mr[1] | 0x6);
       },
       "channel 0 rank 0: MR1 output drive strength code 0x3"},
  };
  for (const auto& [name, slip, rule] : slips) {
    SCOPED_TRACE(name);
    Bench bench(LoadBoard("desktop-ddr4"));
    const sim::BootResult boot = bench.BootWithCheckpoint([&](mem::MemInitContext&, mem::MemInitStepId step) {
      if (step == mem::MemStepReceiveEnable) {
        bench.Board.Clock().Advance(10'000);
        slip(bench.Board);
      }
      return false;
    });
    EXPECT_FALSE(boot.Succeeded() && bench.Board.Get<sim::DdrChannel>().CarriesTraffic());
    EXPECT_THAT(Rules(bench.Board.Get<sim::DdrChannel>()), HasSubstr(rule));
  }
}

}  // namespace
}  // namespace vey::test
