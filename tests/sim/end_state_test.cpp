#include "sim/boardsim/end_state.h"

#include <cstring>

#include <gmock/gmock.h>

#include "pei/include/pch_config.h"
#include "pei/include/sa_config.h"
#include "sim/board/dimm_supply.h"
#include "sim/board/dmi.h"
#include "sim/board/host_bridge.h"
#include "sim/board/me.h"
#include "sim/board/memory_ranges.h"
#include "sim/board/p2sb.h"
#include "sim/board/peg.h"
#include "tests/pei/memory_init/untrained_bench.h"
#include "tests/pei/support/bench.h"

namespace vey::test {
namespace {

using testing::Contains;
using testing::StartsWith;

constexpr u32 HostBridgeConfig = 0xF8000000;
constexpr u32 PegConfig = 0xF8008000;  // port p is function p
constexpr u32 P2sbConfig = 0xF80F9000;

// The HPET in its third window, its messages from a requester that the board maker names.
void SetHpetPolicy(Bench& bench) {
  bench.Policy<HpetIoApicConfig>() = {.Flags = {1, 1, 0xF0, 0x1F, 2}, .HpetBase = 0xFED02000};
}

// A firmware slip: one value that goes onto the bus other than it should.
struct Slip {
  const char* Name;
  std::function<void(Bench&)> Arrange;
  std::function<void(sim::Cycle&)> Change;  // of a write, or of what a read returns
  std::vector<std::string> Checks;          // the starts of the lines that name it
  const char* Fixture = nullptr;            // the board, when not the stock one
};

void PrintTo(const Slip& slip, std::ostream* out) { *out << slip.Name; }

template <typename T>
T At(const u8* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

bool IsWrite(const sim::Cycle& cycle, sim::Space space, u32 address) {
  return cycle.Write && cycle.Space == space && cycle.Address == address;
}

// The first write to a register of the host bridge, with its value moved: a later update keeps what it reads.
std::function<void(sim::Cycle&)> MoveFirstWrite(u32 offset, i64 delta) {
  return [=, moved = false](sim::Cycle& cycle) mutable {
    if (moved || !IsWrite(cycle, sim::Space::Memory, HostBridgeConfig + offset)) return;
    cycle.Value += delta;
    moved = true;
  };
}

// A field of GGC, in place, as a write puts it.
std::function<void(sim::Cycle&)> ChangeGgc(u32 field, u32 from, u32 to) {
  return [=](sim::Cycle& cycle) {
    if (IsWrite(cycle, sim::Space::Memory, HostBridgeConfig + 0x50) && (cycle.Value & field) == from)
      cycle.Value = (cycle.Value & ~field) | to;
  };
}

// The ChipsetInit version in the ME's answer to the query, as the firmware reads it.
std::function<void(sim::Cycle&)> ReadChipsetInitAs(u16 answered, u16 read) {
  constexpr u32 AnswerHeader = 1 << 15 | 0x01F2;
  return [=, window = std::optional<u32>()](sim::Cycle& cycle) mutable {
    if (cycle.Write || cycle.Space != sim::Space::Memory) return;
    if (window == cycle.Address && cycle.Value == answered) cycle.Value = read;
    window = cycle.Value == AnswerHeader ? std::optional(cycle.Address) : std::nullopt;
  };
}

constexpr u16 PchChipsetInit = 0x2D00;  // of the stock board's second-generation PCH
constexpr u32 HeciWindow = 0xFED1A000;  // where the host writes its messages to the ME

// The firmware's question for the ChipsetInit version turned into one that the ME refuses: on the bus, a firmware
// that does not ask, as the later phases still do.
std::function<void(sim::Cycle&)> RefuseTheFirstChipsetInitQuestion() {
  return [refused = false](sim::Cycle& cycle) mutable {
    if (refused || !IsWrite(cycle, sim::Space::Memory, HeciWindow) || cycle.Value != 0x01F2) return;
    cycle.Value += 0x100;  // a command that the ME does not know
    refused = true;
  };
}

// The ME holds another ChipsetInit than the PCH's, and the firmware reads its comparison bit as the opposite of what
// the board file gives: the bit is flipped once the firmware holds its copy of the policy, before it talks to the ME.
void ReadComparisonInverted(Bench& bench, bool compare) {
  bench.Board.Get<sim::Me>().ChipsetInitVersion = PchChipsetInit + 1;
  bench.Policy<ChipsetInitConfig>().CompareWithMe = !compare;
  bench.Board.Observers.emplace_back([&bench, compare](sim::Cycle& cycle) {
    if (IsWrite(cycle, sim::Space::Memory, HeciWindow)) bench.Policy<ChipsetInitConfig>().CompareWithMe = compare;
  });
}

// TSEG, BGSM, BDSM and TOLUD.
std::array<u32, 4> MapMegabytes(Bench& bench) {
  using R = sim::MemoryRanges;
  const auto& config = bench.Board.Get<sim::HostBridge>().Config;
  return {config[R::Tseg] >> 20, config[R::StolenGtt] >> 20, config[R::StolenData] >> 20,
          config[R::TopOfLowDram] >> 20};
}

const Slip Slips[] = {
    {"DRAM-init-done sent to another client",
     [](Bench&) {},
     [](sim::Cycle& cycle) {
       constexpr u32 ToClient7 = 1u << 31 | 8 << 16 | 7;
       if (IsWrite(cycle, sim::Space::Memory, 0xFED1A000) && cycle.Value == ToClient7) cycle.Value += 1;
     },
     {"ME: no DRAM-init-done reached it"}},
    {"the P2SB not hidden again",
     [](Bench&) {},
     [](sim::Cycle& cycle) {
       if (IsWrite(cycle, sim::Space::Memory, P2sbConfig + 0xE1)) cycle.Value = 0;
     },
     {"P2SB: left visible; the boot found it hidden"},
     "hidden-p2sb-three-cards"},
    {"the HPET placed in the window after its own",
     [](Bench&) {},
     [](sim::Cycle& cycle) {
       if (IsWrite(cycle, sim::Space::Memory, P2sbConfig + 0x60)) cycle.Value ^= 1;
     },
     {"P2SB: the HPET decodes at 0xfed01000; its settings give 0xfed00000"}},
    // As a firmware that writes to the hidden bridge without showing it first: only its messages reach it.
    {"the P2SB's settings lost while it is hidden",
     [](Bench& bench) {
       SetHpetPolicy(bench);
       bench.Board.Observers.emplace_back([&config = bench.Board.Get<sim::P2sb>().Function.Config](sim::Cycle& cycle) {
         const u32 offset = cycle.Address - P2sbConfig;
         const bool message = offset >= 0xD0 && offset < 0xE0, hide = offset == 0xE1;
         if (!cycle.Write || cycle.Space != sim::Space::Memory || offset >= 0x1000 || message || hide) return;
         cycle.Value = config[offset] >> 8 * (offset % 4) & ~u64{0} >> (64 - 8 * cycle.Size);
       });
     },
     [](sim::Cycle&) {},
     {"P2SB: the sideband window decodes nowhere; it belongs at 0xfd000000",
      "P2SB: the HPET decodes at 0xfed00000; its settings give 0xfed02000",
      "P2SB: the HPET's messages come from 00:00.0; its settings give f0:1f.2"},
     "hidden-p2sb-three-cards"},
    {"DMI asked for Gen2",
     [](Bench&) {},
     [](sim::Cycle& cycle) {
       if (IsWrite(cycle, sim::Space::Memory, 0xFED18098) && (cycle.Value & 0xF) == 3) cycle.Value -= 1;
     },
     {"DMI: runs at Gen2; it can, and its settings ask for, Gen3"}},
    {"DMI at full speed though the ME holds another ChipsetInit",
     [](Bench& bench) { bench.Board.Get<sim::Me>().ChipsetInitVersion = PchChipsetInit + 1; },
     ReadChipsetInitAs(PchChipsetInit + 1, PchChipsetInit),
     {"DMI: runs at Gen3; the ME holds ChipsetInit 0x2d01, not the PCH's 0x2d00",
      "ChipsetInit HOB: gives the ME's version as 0x2d00 and the PCH's as 0x2d00; they are 0x2d01 and 0x2d00"}},
    {"DMI at Gen1 though the ME holds the PCH's ChipsetInit",
     [](Bench&) {},
     ReadChipsetInitAs(PchChipsetInit, PchChipsetInit + 1),
     {"DMI: runs at Gen1; it can, and its settings ask for, Gen3",
      "ChipsetInit HOB: gives the ME's version as 0x2d01"}},
    // As a firmware that takes a cold boot for a resume, or asks only once the link has trained.
    {"a cold boot that does not ask the ME, which holds another ChipsetInit",
     [](Bench& bench) { bench.Board.Get<sim::Me>().ChipsetInitVersion = PchChipsetInit + 1; },
     RefuseTheFirstChipsetInitQuestion(),
     {"DMI: trained before the ME was asked for its ChipsetInit version",
      "DMI: runs at Gen3; the ME holds ChipsetInit 0x2d01, not the PCH's 0x2d00",
      "ChipsetInit HOB: none, though the boot compares the ME's version"}},
    {"the comparison with the ME not made though its settings ask for it",
     [](Bench& bench) { ReadComparisonInverted(bench, true); },
     [](sim::Cycle&) {},
     {"DMI: trained before the ME was asked for its ChipsetInit version",
      "DMI: runs at Gen3; the ME holds ChipsetInit 0x2d01, not the PCH's 0x2d00",
      "ChipsetInit HOB: none, though the boot compares the ME's version"}},
    {"the comparison with the ME made though its settings turn it off",
     [](Bench& bench) { ReadComparisonInverted(bench, false); },
     [](sim::Cycle&) {},
     {"DMI: runs at Gen1; it can, and its settings ask for, Gen3",
      "ChipsetInit HOB: 1 of them, though the boot does not compare"}},
    {"a PEG width limit of x4 for x8",
     [](Bench& bench) { bench.Policy<SaPcieConfig>().Flags.PegSettings |= SaPcieConfig::PortWidthLimit[0](4); },
     [](sim::Cycle& cycle) {
       // The widths allowed, as a mask: x8 and below, made x4 and below.
       if (IsWrite(cycle, sim::Space::Memory, PegConfig + 0x224) && (cycle.Value & 0x1F) == 0xF) cycle.Value -= 8;
     },
     {"PEG port 0: runs at Gen3 x4; the card, the slot and the settings give Gen3 x8"}},
    // The fixture limits port 0 to x4 and port 2 to x2, and port 1 to Gen2.
    {"a PEG width limit ignored",
     [](Bench&) {},
     [](sim::Cycle& cycle) {
       if (IsWrite(cycle, sim::Space::Memory, PegConfig + 0x224) && (cycle.Value & 0x1F) == 0x7) cycle.Value |= 0x1F;
     },
     {"PEG port 0: runs at Gen3 x8; the card, the slot and the settings give Gen3 x4"},
     "hidden-p2sb-three-cards"},
    {"port 1's width limit taken for port 2",
     [](Bench&) {},
     [](sim::Cycle& cycle) {
       if (IsWrite(cycle, sim::Space::Memory, PegConfig + 0x2000 + 0x224) && (cycle.Value & 0x1F) == 0x3)
         cycle.Value |= 0x1F;
     },
     {"PEG port 2: runs at Gen3 x4; the card, the slot and the settings give Gen3 x2"},
     "hidden-p2sb-three-cards"},
    {"an x1 PEG width limit ignored",
     [](Bench&) {},
     [](sim::Cycle& cycle) {
       if (IsWrite(cycle, sim::Space::Memory, PegConfig + 0x224) && (cycle.Value & 0x1F) == 0x1) cycle.Value |= 0x1F;
     },
     {"PEG port 0: runs at Gen3 x8; the card, the slot and the settings give Gen3 x1"},
     "small-stolen-x1-port-off"},
    {"port 0's speed limit taken for port 1",
     [](Bench&) {},
     [](sim::Cycle& cycle) {
       // The speed that the port offers, and the speed that it aims for.
       for (const u32 offset : {0xACu, 0xD0u}) {
         if (IsWrite(cycle, sim::Space::Memory, PegConfig + 0x1000 + offset) && (cycle.Value & 0xF) == 2)
           cycle.Value += 1;
       }
     },
     {"PEG port 1: runs at Gen3 x2; the card, the slot and the settings give Gen2 x2"},
     "hidden-p2sb-three-cards"},
    {"TSEG a megabyte higher than the HOBs have it",
     [](Bench&) {},
     [](sim::Cycle& cycle) {
       if (IsWrite(cycle, sim::Space::Memory, HostBridgeConfig + 0xB8)) cycle.Value += 1 << 20;
     },
     {"resource HOBs: no reserved range is TSEG", "SMRAM HOB: range 0 at"}},
    {"BDSM a megabyte high",
     [](Bench&) {},
     MoveFirstWrite(0xB0, 1 << 20),
     {"stolen memory: the GTT's memory of 8 MB at BGSM 2392 MB ends at 2400 MB, BDSM is 2401 MB",
      "stolen memory: the graphics data memory of 32 MB at BDSM 2401 MB ends at 2433 MB, TOLUD is 2432 MB"}},
    {"a GMS code one above the stolen memory",
     [](Bench&) {},
     ChangeGgc(0xFF00, 0x0100, 0x0200),
     {"stolen memory: the graphics data memory of 64 MB at BDSM 2400 MB ends at 2464 MB, TOLUD is 2432 MB"}},
    {"a GMS code one below the stolen memory",
     [](Bench&) {},
     ChangeGgc(0xFF00, 0x0100, 0),
     {"stolen memory: the graphics data memory of 0 MB at BDSM 2400 MB ends at 2400 MB, TOLUD is 2432 MB"}},
    {"a GGMS code for half the GTT's memory",
     [](Bench&) {},
     ChangeGgc(0xC0, 0xC0, 0x80),
     {"stolen memory: the GTT's memory of 4 MB at BGSM 2392 MB ends at 2396 MB, BDSM is 2400 MB"}},
    {"TOLUD not lowered for the PRMRR",
     [](Bench&) {},
     MoveFirstWrite(0xBC, 16 << 20),
     {"stolen memory: the graphics data memory of 32 MB at BDSM 1872 MB ends at 1904 MB, TOLUD is 1920 MB"},
     "hidden-p2sb-three-cards"},
    // The fixture asks for 12 MB of data memory and a GTT of 2 MB.
    {"a GMS code of 4 MB steps one below the stolen memory",
     [](Bench&) {},
     ChangeGgc(0xFF00, 0xF200, 0xF100),
     {"stolen memory: the graphics data memory of 8 MB at BDSM 2162 MB ends at 2170 MB, TOLUD is 2174 MB"},
     "small-stolen-x1-port-off"},
    {"a GGMS code for twice the GTT's 2 MB",
     [](Bench&) {},
     ChangeGgc(0xC0, 0x40, 0x80),
     {"stolen memory: the GTT's memory of 4 MB at BGSM 2160 MB ends at 2164 MB, BDSM is 2162 MB"},
     "small-stolen-x1-port-off"},
    {"stolen memory kept for a disabled graphics device",
     [](Bench& bench) { bench.Policy<GraphicsPreMemConfig>().Flags.IgdMode = 0; },
     MoveFirstWrite(0xB0, -(i64{32} << 20)),
     {"stolen memory: the graphics data memory of 0 MB at BDSM 2656 MB ends at 2656 MB, TOLUD is 2688 MB, with no "
      "graphics device"}},
    // The fixture's host bridge keeps the top 4 MB of TSEG. A firmware that reads its policy without them sizes TSEG
    // at 8 MB and gives all of it to SMM; one that reads 4 MB on the stock board sizes it at 16 and gives SMM 12.
    {"the host bridge's part of TSEG given to SMM",
     [](Bench& bench) { bench.Policy<HostBridgePreMemConfig>().TsegHiddenSize = 0; },
     [](sim::Cycle&) {},
     {"SMRAM HOB: the ranges end at 0xa5800000; TSEG of 8 MB less the 4 MB that the host bridge keeps ends at "
      "0xa5400000"},
     "overclocked-ddr4"},
    {"a part of TSEG kept from SMM though the host bridge keeps none",
     [](Bench& bench) { bench.Policy<HostBridgePreMemConfig>().TsegHiddenSize = 4 * MiB; },
     [](sim::Cycle&) {},
     {"SMRAM HOB: the ranges end at 0x94c00000; TSEG of 16 MB less the 0 MB that the host bridge keeps ends at "
      "0x95000000"}},
    {"TOM a gigabyte long",
     [](Bench&) {},
     [](sim::Cycle& cycle) {
       if (IsWrite(cycle, sim::Space::Memory, HostBridgeConfig + 0xA0)) cycle.Value |= 1 << 30;
     },
     {"memory map: TOM is 33792 MB, the DRAM in use 32768 MB",
      "memory information HOB: 32768 MB in all, TOM 33792 MB"}},
};

TEST(EndState, OfAStockBootIsSound) {
  Bench bench;
  const sim::BootResult boot = bench.Boot();
  EXPECT_THAT(Faults(boot), testing::IsEmpty());
  EXPECT_TRUE(bench.Board.Get<sim::Me>().DramInitDone);
}

// The bridge starts hidden: the firmware shows it for each use and hides it again after, and what it set there holds.
// Each PEG port ends at the least of what card, slot and limit allow. Under the 1920 MB that the board's MMIO leaves,
// the PRMRR's 64 MB below a TSEG at 1872 MB end at 1808 MB, and its 128 MB alignment puts it at 1792 MB: TSEG, both
// stolen ranges and TOLUD come down by 16 MB.
TEST(EndState, OfABootWithTheP2sbHiddenAndThePegPortsLimitedIsSound) {
  Bench bench(LoadFixture("hidden-p2sb-three-cards"));
  SetHpetPolicy(bench);
  const auto& hides = bench.WatchWrites(sim::Space::Memory, P2sbConfig + 0xE1, 1);
  const sim::BootResult boot = bench.Boot();
  EXPECT_THAT(Faults(boot), testing::IsEmpty());
  EXPECT_TRUE(bench.Board.Get<sim::P2sb>().Hidden());
  ASSERT_FALSE(hides.empty());
  for (usize index = 0; index < hides.size(); ++index) EXPECT_EQ(hides[index].Value, index % 2) << index;
  EXPECT_EQ(hides.size() % 2, 0);
  const auto& ports = bench.Board.Get<sim::Peg>().Ports;
  std::vector<std::pair<u8, u8>> links;
  for (const sim::Peg::Port& port : ports) links.emplace_back(port.Speed, port.Width);
  EXPECT_THAT(links, testing::ElementsAre(std::pair(3, 4), std::pair(2, 2), std::pair(3, 2)));
  EXPECT_THAT(MapMegabytes(bench), testing::ElementsAre(1856, 1864, 1872, 1904));
  EXPECT_EQ(bench.Board.Read(sim::Space::Msr, 0x2F4, 8), u64{1792} << 20);
}

// 12 MB of graphics data memory and a GTT of 2 MB, with 8 MB of TSEG below them, put TSEG 2 MB off its 8 MB alignment
// under the 2176 MB that the board's MMIO leaves, and the map lowers TOLUD, both stolen ranges and TSEG by those 2 MB.
// Port 0 runs at x1, and port 2, off by the policy, carries no link though a card sits in its slot.
TEST(EndState, OfABootWithSmallStolenMemoryAndPegPortsNarrowedOrOffIsSound) {
  Bench bench(LoadFixture("small-stolen-x1-port-off"));
  const sim::BootResult boot = bench.Boot();
  EXPECT_THAT(Faults(boot), testing::IsEmpty());
  EXPECT_EQ(bench.Board.Get<sim::HostBridge>().Config[0x50] & 0xFFC0, 0xF2 << 8 | 1 << 6);
  EXPECT_THAT(MapMegabytes(bench), testing::ElementsAre(2152, 2160, 2162, 2174));
  std::vector<std::pair<u8, u8>> links;
  for (const sim::Peg::Port& port : bench.Board.Get<sim::Peg>().Ports) links.emplace_back(port.Speed, port.Width);
  EXPECT_THAT(links, testing::ElementsAre(std::pair(3, 1), std::pair(3, 4), std::pair(0, 0)));
}

// A graphics device that the policy turns off or that the part lacks leaves BGSM and BDSM at TOLUD.
TEST(EndState, WithoutGraphicsIsSoundOnEveryBoard) {
  const struct {
    const char* Board;
    bool FusedOff;
  } cases[] = {{"desktop-ddr4", false}, {"desktop-ddr3l", true}, {"mobile-ddr4", true}, {"mobile-lpddr3", false}};
  for (const auto [board, fusedOff] : cases) {
    Bench bench(LoadBoard(board));
    if (fusedOff) {
      bench.Board.Get<sim::HostBridge>().FuseOffDevice(4);
    } else {
      bench.Policy<GraphicsPreMemConfig>().Flags.IgdMode = 0;
    }
    const sim::BootResult boot = bench.Boot();
    EXPECT_THAT(Faults(boot), testing::IsEmpty()) << board;
    EXPECT_FALSE(bench.Board.Get<sim::HostBridge>().IsDeviceEnabled(4)) << board;
  }
}

// GGC's two bits give the GTT none, 2, 4 or 8 MB, and the memory below BDSM is what they give: a code of 0 reserves
// none, and a code above 3 no more than 8 MB.
TEST(EndState, TheGttTakesWhatGgcGivesIt) {
  const struct {
    u16 Code;
    u32 Ggms, Mb;
  } cases[] = {{0, 0, 0}, {1, 1, 2}, {2, 2, 4}, {5, 3, 8}};
  for (const auto [code, ggms, mb] : cases) {
    SCOPED_TRACE(code);
    Bench bench;
    bench.Policy<GraphicsPreMemConfig>().GttSizeCode = code;
    const sim::BootResult boot = bench.Boot();
    EXPECT_TRUE(boot.Sound()) << boot.Status << testing::PrintToString(boot.EndState);
    const sim::RegisterFile& bridge = bench.Board.Get<sim::HostBridge>().Config;
    EXPECT_EQ(sim::Bits(bridge[0x50], 7, 6), ggms);
    EXPECT_EQ(bridge[0xB0] - bridge[0xB4], mb * MiB);
  }
}

// The firmware skips the PCH's lane settings and holds DMI at Gen1. A resume does not ask the ME, and trains at the
// full speed.
TEST(EndState, WithAnotherChipsetInitInTheMeIsSoundAtGen1) {
  sim::BoardFile file = LoadBoard();
  file.Hardware.Faults.emplace("me-other-chipset-init");
  Bench bench(file);
  for (const auto [event, speed] : {std::pair{sim::PowerEvent::Cold, 1}, {sim::PowerEvent::S3, 3}}) {
    const sim::BootResult boot = bench.Boot(event);
    EXPECT_THAT(Faults(boot), testing::IsEmpty());
    EXPECT_EQ(bench.Board.Get<sim::Dmi>().Speed(), speed);
  }
}

// The boot itself succeeds: only the end state shows the slip.
class EndStateAfter : public testing::TestWithParam<Slip> {};
INSTANTIATE_TEST_SUITE_P(Slips, EndStateAfter, testing::ValuesIn(Slips), [](const auto& slip) {
  std::string name = slip.param.Name;
  std::ranges::replace_if(name, [](char character) { return !std::isalnum(character); }, '_');
  return name;
});

TEST_P(EndStateAfter, NamesTheCheckThatFails) {
  const Slip& slip = GetParam();
  Bench bench(slip.Fixture != nullptr ? LoadFixture(slip.Fixture) : LoadBoard());
  slip.Arrange(bench);
  bench.Board.Observers.emplace_back(slip.Change);
  const sim::BootResult boot = bench.Boot();
  EXPECT_EQ(boot.Status, "EFI_SUCCESS");
  for (const std::string& check : slip.Checks) EXPECT_THAT(boot.EndState, Contains(StartsWith(check)));
  EXPECT_FALSE(boot.Sound());
}

// The HPET's enable written one window above the one that decodes: the end state takes that bit on trust, and the
// write reaches no device.
TEST(EndState, AnAccessThatNoDeviceClaimsIsAFault) {
  Bench bench;
  bench.Board.Observers.emplace_back([](sim::Cycle& cycle) {
    if (IsWrite(cycle, sim::Space::Memory, 0xFED00010)) cycle.Address += 0x1000;
  });
  const sim::BootResult boot = bench.Boot();
  EXPECT_TRUE(boot.Sound());
  EXPECT_THAT(Faults(boot), testing::AllOf(testing::Not(testing::IsEmpty()),
                                           testing::Each(StartsWith("no device claims: write mem FED01010"))));
}

// SMM's part of TSEG, as the SMRAM HOB that the boot left gives it: the two ranges, the first of 4 KB, and what their
// sizes are made. The fixture's TSEG of 16 MB at 2624 MB keeps its top 4 MB for the host bridge.
TEST(EndState, TheSmramRangesCoverTsegLessWhatTheHostBridgeKeeps) {
  constexpr u16 GuidHob = 4, EndOfList = 0xFFFF;
  constexpr u8 SmramReserve[] = {0xD1, 0xF1, 0xAD, 0x6D, 0xCC, 0xD4, 0x10, 0x49,
                                 0xBB, 0x6E, 0x82, 0xB1, 0xFD, 0x80, 0xFF, 0x3D};
  const struct {
    i64 FirstChange, LastChange;
    const char* Check;  // the start of the line, or none
  } cases[] = {
      {0, 0, nullptr},
      {0, i64{4} << 20,
       "SMRAM HOB: the ranges end at 0xa5000000; TSEG of 16 MB less the 4 MB that the host bridge keeps ends at "
       "0xa4c00000"},
      {0, -(i64{1} << 20), "SMRAM HOB: the ranges end at 0xa4b00000; TSEG of 16 MB less the 4 MB"},
      {i64{1} << 20, 0, "SMRAM HOB: range 1 at 0xa4001000..0xa4c00000 does not follow on at 0xa4101000"},
  };
  Bench bench(LoadFixture("overclocked-ddr4"));
  ASSERT_THAT(bench.Boot().EndState, testing::IsEmpty());
  EXPECT_THAT(MapMegabytes(bench), testing::ElementsAre(2624, 2640, 2648, 2680));
  u8* data = nullptr;
  for (auto* hob = reinterpret_cast<u8*>(bench.HobList()); At<u16>(hob) != EndOfList; hob += At<u16>(hob + 2)) {
    if (At<u16>(hob) == GuidHob && std::memcmp(hob + 8, SmramReserve, sizeof(SmramReserve)) == 0) data = hob + 24;
  }
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(At<u32>(data), 2u);
  u64* sizes[] = {reinterpret_cast<u64*>(data + 8 + 16), reinterpret_cast<u64*>(data + 40 + 16)};
  ASSERT_EQ(*sizes[0] + *sizes[1], 12 * MiB);
  for (const auto [first, last, check] : cases) {
    SCOPED_TRACE(first + last);
    const u64 were[] = {*sizes[0], *sizes[1]};
    *sizes[0] += first;
    *sizes[1] += last;
    const std::vector<std::string> faults = sim::CheckEndState(bench, sim::PowerEvent::Cold);
    if (check != nullptr) {
      EXPECT_THAT(faults, Contains(StartsWith(check)));
    } else {
      EXPECT_THAT(faults, testing::IsEmpty());
    }
    *sizes[0] = were[0];
    *sizes[1] = were[1];
  }
}

// The HOBs live in memory that the bus does not see, so the slip is made in the list that the boot left.
TEST(EndState, MemoryThatNoResourceHobDescribesIsAGapEvenBesideTheLegacyHole) {
  Bench bench;
  ASSERT_THAT(bench.Boot().EndState, testing::IsEmpty());
  // The first 640 KB, described as 576 KB: a gap smaller than the legacy hole that follows it.
  auto* hob = reinterpret_cast<u8*>(bench.HobList());
  constexpr u16 ResourceDescriptor = 3, EndOfList = 0xFFFF;
  u64* length = nullptr;
  for (u16 type = 0; (type = At<u16>(hob)) != EndOfList && length == nullptr; hob += At<u16>(hob + 2)) {
    if (type == ResourceDescriptor && At<u32>(hob + 24) == 0 && At<u64>(hob + 32) == 0) {
      length = reinterpret_cast<u64*>(hob + 40);
    }
  }
  ASSERT_NE(length, nullptr);
  ASSERT_EQ(*length, 0xA0000u);
  *length -= 0x10000;
  EXPECT_THAT(sim::CheckEndState(bench, sim::PowerEvent::Cold), Contains(StartsWith("resource HOBs: they cover")));
}

// The stock board's modules run at 1.2 V, and at 1.35 V in their XMP profile. What the regulator gives is judged from
// the SPDs, whatever the firmware asked.
TEST(EndState, ASupplyAboveEveryProfileOfTheModulesIsNamed) {
  UntrainedBench bench;
  ASSERT_THAT(bench.Boot().EndState, testing::IsEmpty());
  sim::DimmSupply& supply = bench.Board.Get<sim::DimmSupply>();
  EXPECT_EQ(supply.Millivolts(), 1200u);
  EXPECT_EQ(supply.RatedMv(), 1350u);

  const auto setMv = [&](unsigned mv) {
    const unsigned steps = (mv * 1024 + 500) / 1000;
    supply.Write(std::array<u8, 3>{0x21, static_cast<u8>(steps), static_cast<u8>(steps >> 8)});
  };
  setMv(1350);
  EXPECT_THAT(sim::CheckEndState(bench, sim::PowerEvent::Cold), testing::IsEmpty());
  setMv(1360);
  setMv(1200);
  EXPECT_THAT(sim::CheckEndState(bench, sim::PowerEvent::Cold),
              Contains("DIMM supply: reached 1360 mV; the modules are rated for 1350 mV at most"));
}

}  // namespace
}  // namespace vey::test
