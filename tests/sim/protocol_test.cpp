#include <gmock/gmock.h>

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

}  // namespace
}  // namespace vey::test
