#include <gmock/gmock.h>

#include "sim/board/host_bridge.h"
#include "sim/board/mailboxes.h"
#include "tests/pei/support/bench.h"

namespace vey::test {
namespace {

constexpr u32 Ecam = 0xF8000000;
constexpr u32 PciConfig(u32 device, u32 function, u32 offset) { return Ecam | device << 15 | function << 12 | offset; }

u32 MchBar() { return MmioRead<u32>(PciConfig(0, 0, 0x48)) & ~1u; }
u32 HeciBar() { return MmioRead<u32>(PciConfig(22, 0, 0x10)) & ~0xFu; }
u16 SmbusBase() { return MmioRead<u32>(PciConfig(31, 4, 0x20)) & 0xFFE0; }
u32 SpiBar() { return MmioRead<u32>(PciConfig(31, 5, 0x10)) & ~0xFFFu; }

// Each slip does one thing in the wrong order, and names the address of the access that breaks the rule first.
struct Slip {
  const char* Name;
  std::function<void(u32& culprit)> Accesses;
  const char* Rule;
};

const Slip Slips[] = {
    {"pcode data after its command",
     [](u32& culprit) {
       MmioWrite<u32>(MchBar() + 0x5DA4, 0x8000002A);
       MmioWrite<u32>(culprit = MchBar() + 0x5DA0, 0x12);
     },
     "pcode mailbox: data written while a command is under way"},
    {"pcode doorbell rung twice",
     [](u32& culprit) {
       MmioWrite<u32>(MchBar() + 0x5DA4, 0x8000000B);
       MmioWrite<u32>(culprit = MchBar() + 0x5DA4, 0x8000000B);
     },
     "pcode mailbox: the doorbell rung again while a command is under way"},
    {"overclocking command while busy",
     [](u32& culprit) {
       WriteMsr(0x150, u64{0x80000018} << 32);
       WriteMsr(culprit = 0x150, u64{0x80000019} << 32 | 5);
     },
     "overclocking mailbox: the doorbell rung again while a command is under way"},
    {"BIOS data after its command",
     [](u32& culprit) {
       WriteMsr(0x607, 0x80000024);
       WriteMsr(culprit = 0x608, 1);
     },
     "BIOS mailbox: data written while a command is under way"},
    {"HECI interrupt before the payload",
     [](u32& culprit) {
       MmioWrite<u32>(HeciBar(), 1u << 31 | 8 << 16 | 7);  // header of an 8-byte message to client 7
       MmioWrite<u32>(culprit = HeciBar() + 4, 0x0C);      // ready, interrupt generate
     },
     "HECI1: interrupt raised before the whole packet was written"},
    {"HECI write into a full buffer",
     [](u32& culprit) {
       const u32 depth = MmioRead<u32>(HeciBar() + 4) >> 24;
       for (u32 dword = 0; dword <= depth; ++dword) MmioWrite<u32>(culprit = HeciBar(), 0);
     },
     "HECI1: message written into a full buffer"},
    {"SMBus address while a transaction runs",
     [](u32& culprit) {
       IoWrite<u8>(SmbusBase() + 0x04, 0xA1);
       IoWrite<u8>(SmbusBase() + 0x02, 0x48);  // start, byte data
       IoWrite<u8>(culprit = SmbusBase() + 0x04, 0xA3);
     },
     "SMBus: register written while a transaction runs"},
    {"P2SB address while a message is under way",
     [](u32& culprit) {
       MmioWrite<u16>(PciConfig(31, 1, 0xD8), 0x0401);  // read configuration, busy
       MmioWrite<u32>(culprit = PciConfig(31, 1, 0xD0), 0xCB000000);
     },
     "P2SB: message register written while a message is under way"},
    {"SPI address while a cycle runs",
     [](u32& culprit) {
       MmioWrite<u32>(SpiBar() + 0x04, 1 << 16);  // go: read
       MmioWrite<u32>(culprit = SpiBar() + 0x08, 0x1000);
     },
     "SPI: address or data written while a cycle runs"},
};

TEST(ProtocolFaults, EndTheBootWithTheAccessAndTheRule) {
  for (const Slip& slip : Slips) {
    const auto& [name, accesses, rule] = slip;
    Bench bench;
    u32 address = 0;
    const sim::BootResult boot = bench.RunAfterSiliconInit([&] { slip.Accesses(address); });
    ASSERT_EQ(boot.Recording.ProtocolFaults.size(), 1) << name << ": " << boot.Status;
    const auto& fault = boot.Recording.ProtocolFaults[0];
    EXPECT_EQ(fault.Rule, rule) << name;
    EXPECT_EQ(fault.Access.Address, address) << name;
    EXPECT_THAT(boot.Status, testing::StartsWith("protocol fault at write")) << name;
  }
}

// Without the stop, the board counts them, and a command takes the data that was there when its doorbell rang.
TEST(ProtocolFaults, AreCountedAndACommandKeepsTheDataItStartedWith) {
  Bench bench;
  bench.Board.StopAtProtocolFault = false;
  sim::Mailbox& pcode = bench.Board.Get<sim::Mailboxes>().Pcode;
  const sim::BootResult boot = bench.RunAfterSiliconInit([] {
    const u32 interface = MchBar() + 0x5DA4;
    MmioWrite<u32>(MchBar() + 0x5DA0, 0x11);
    MmioWrite<u32>(interface, 0x8000002A);
    EXPECT_EQ(MmioRead<u32>(interface), 0x8000002A) << "still under way";
    for (const u32 data : {0x22, 0x33}) MmioWrite<u32>(MchBar() + 0x5DA0, data);
    MicrosecondDelay(10);
    EXPECT_EQ(MmioRead<u32>(interface), 0);
  });
  EXPECT_EQ(boot.Recording.ProtocolFaultCount, 2);
  EXPECT_EQ(pcode.At(0x2A).Value, 0x11);
}

// --- The mailbox commands of the overclocked fixture, which carry data

using Write = sim::Mailbox::Write;

std::set<std::pair<u32, u32>> Carried(const sim::Mailbox& mailbox) {
  std::set<std::pair<u32, u32>> writes;
  for (const auto [command, data] : mailbox.Writes) writes.emplace(command, data);
  return writes;
}

// Worked out by hand from the fixture's settings. Each voltage/frequency item has the ratio in bits 7:0, a target
// in bits 19:8 and the offset in bits 31:21 (11 bits of two's complement, in 1/1024 V): the core's ratio 45 and
// -100 mV (-102, 0x79A) go to domains 0 and 2; the system agent's 20, -30 and 10 mV to domains 1, 3 and 4 as 20,
// -31 (0x7E1) and 10. The DDR settings 1, 2, 0 and 3 take three bits each; the first pcode limit is 40. The DIMM
// power limits of one DIMM at 1.2 V with factors 1 and 0.5 are 1200 and 600 thousandths, sent in 1/256: 307 and 153.
TEST(MailboxData, EachCommandOfTheOverclockedBoardCarriesWhatItsSettingGives) {
  Bench bench(LoadFixture("overclocked-ddr4"));
  const sim::BootResult cold = bench.Boot();
  ASSERT_THAT(Faults(cold), testing::IsEmpty());
  const sim::Mailboxes& mailboxes = bench.Board.Get<sim::Mailboxes>();
  EXPECT_THAT(Carried(mailboxes.Pcode), testing::ElementsAre(std::pair(0x020u, 307u), std::pair(0x02Au, 0x611u),
                                                             std::pair(0x02Du, 40u), std::pair(0x120u, 153u)));
  EXPECT_THAT(Carried(mailboxes.Overclocking),
              testing::ElementsAre(std::pair(0x011u, 0xF340002Du), std::pair(0x015u, 0u), std::pair(0x019u, 2u),
                                   std::pair(0x111u, 0x02800000u), std::pair(0x211u, 0xF340002Du),
                                   std::pair(0x311u, 0xFC200000u), std::pair(0x411u, 0x01400000u)));
  EXPECT_THAT(Carried(mailboxes.Bios), testing::ElementsAre(std::pair(0x24u, 1u), std::pair(0x36u, 0u)));

  // After a warm reset the processor's firmware answers each read with what was written, and the firmware finds
  // every setting in place: only the commands that it sends on every boot are carried out again.
  const usize pcodeWrites = mailboxes.Pcode.Writes.size(), overclockingWrites = mailboxes.Overclocking.Writes.size(),
              biosWrites = mailboxes.Bios.Writes.size();
  ASSERT_EQ(bench.Boot(sim::PowerEvent::Warm).Status, "EFI_SUCCESS");
  EXPECT_THAT(std::span(mailboxes.Pcode.Writes).subspan(pcodeWrites),
              testing::ElementsAre(Write{0x20, 307}, Write{0x120, 153}));
  EXPECT_THAT(std::span(mailboxes.Overclocking.Writes).subspan(overclockingWrites),
              testing::ElementsAre(Write{0x15, 0}));
  EXPECT_THAT(std::span(mailboxes.Bios.Writes).subspan(biosWrites),
              testing::ElementsAre(Write{0x36, 0}, Write{0x24, 1}));
}

constexpr u32 PcodeData = 0xFED15DA0, PcodeInterface = 0xFED15DA4;

// Firmware slips on the paths that only the fixture takes. Each holds a write back, or adds one, until the
// firmware first polls the mailbox after ringing a doorbell.
struct MailboxSlip {
  const char* Name;
  std::function<void(sim::Board&, sim::Cycle&)> Change;
  const char* Rule;
  sim::Cycle Culprit;
};

bool Is(const sim::Cycle& cycle, bool write, sim::Space space, u32 address) {
  return cycle.Write == write && cycle.Space == space && cycle.Address == address;
}

const MailboxSlip MailboxSlips[] = {
    {"the DDR settings written after their command",
     [held = std::optional<u64>(), moved = false](sim::Board& board, sim::Cycle& cycle) mutable {
       if (Is(cycle, true, sim::Space::Memory, PcodeData) && cycle.Value == 0x611 && !moved) {
         held = cycle.Value;
         cycle.Value = board.Get<sim::HostBridge>().MchBar[0x5DA0];  // what the command then takes
         moved = true;
       } else if (Is(cycle, false, sim::Space::Memory, PcodeInterface) && held) {
         board.Write(sim::Space::Memory, PcodeData, 4, *std::exchange(held, std::nullopt));
       }
     },
     "pcode mailbox: data written while a command is under way",
     {sim::Space::Memory, true, 4, PcodeData, 0x611}},
    {"the second core item sent without waiting for the first",
     [rung = false](sim::Board& board, sim::Cycle& cycle) mutable {
       if (Is(cycle, true, sim::Space::Msr, 0x150) && cycle.Value == 0x80000011'F340002D) rung = true;
       if (Is(cycle, false, sim::Space::Msr, 0x150) && std::exchange(rung, false))
         board.Write(sim::Space::Msr, 0x150, 8, 0x80000211'F340002D);
     },
     "overclocking mailbox: the doorbell rung again while a command is under way",
     {sim::Space::Msr, true, 8, 0x150, 0x80000211'F340002D}},
    {"the data of BIOS command 0x24 written after it",
     [held = false, moved = false](sim::Board& board, sim::Cycle& cycle) mutable {
       if (Is(cycle, true, sim::Space::Msr, 0x608) && cycle.Value == 1 && !moved) {
         cycle.Value = 0;
         held = moved = true;
       } else if (Is(cycle, false, sim::Space::Msr, 0x607) && std::exchange(held, false)) {
         board.Write(sim::Space::Msr, 0x608, 8, 1);
       }
     },
     "BIOS mailbox: data written while a command is under way",
     {sim::Space::Msr, true, 8, 0x608, 1}},
};

TEST(MailboxData, ACommandOfTheOverclockedBoardOutOfOrderIsAProtocolFault) {
  for (const auto& [name, change, rule, culprit] : MailboxSlips) {
    SCOPED_TRACE(name);
    Bench bench(LoadFixture("overclocked-ddr4"));
    bench.Board.Observers.emplace_back([&, change](sim::Cycle& cycle) mutable { change(bench.Board, cycle); });
    const sim::BootResult boot = bench.Boot();
    ASSERT_EQ(boot.Recording.ProtocolFaults.size(), 1) << boot.Status;
    EXPECT_EQ(boot.Recording.ProtocolFaults[0].Rule, rule);
    EXPECT_EQ(sim::ToString(boot.Recording.ProtocolFaults[0].Access), sim::ToString(culprit));
  }
}

// A limit sent with one bit wrong comes back wrong from the processor, so the firmware sends it again and resets
// on every boot.
TEST(MailboxData, APcodeLimitSentWrongNeverSettles) {
  Bench bench(LoadFixture("overclocked-ddr4"));
  bench.Board.Observers.emplace_back([](sim::Cycle& cycle) {
    if (Is(cycle, true, sim::Space::Memory, PcodeData) && cycle.Value == 40) cycle.Value ^= 1;
  });
  EXPECT_EQ(bench.Boot().Status, "resets without end");
}

}  // namespace
}  // namespace vey::test
