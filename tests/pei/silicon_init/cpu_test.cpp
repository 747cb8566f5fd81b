#include "pei/silicon_init/cpu/identity.h"
#include "pei/silicon_init/cpu/mailbox.h"
#include "pei/silicon_init/cpu/prmrr.h"
#include "sim/board/mailboxes.h"
#include "sim/board/pmc.h"
#include "sim/board/spi.h"
#include "tests/pei/silicon_init/rig.h"

namespace vey::test {
namespace {

using sim::ResetKind;

TEST(CpuIdentity, TheClassNeedsBothSignatureAndHostBridge) {
  const std::tuple<u32, u16, int> cases[] = {{0x806E9, 0x5904, 0}, {0x506E3, 0x5904, 4}, {0x406E3, 0x1924, 2},
                                             {0x906EA, 0x3EC2, 1}, {0x506E3, 0x1918, 3}, {0x906E9, 0x1918, 4}};
  for (const auto& [signature, hostBridge, expected] : cases) {
    sim::BoardFile file = LoadBoard();
    file.Hardware.Processor.Signature = signature;
    file.Hardware.Processor.HostBridgeId = hostBridge;
    Rig(file).Alone([&] { EXPECT_EQ(int(GetCpuClass()), expected) << std::hex << signature; });
  }
}

TEST(CpuMailboxes, AnswerRefuseOrTimeOut) {
  Rig rig;
  sim::Mailboxes& board = rig.Get<sim::Mailboxes>();
  const std::pair<CpuMailbox, sim::Mailbox*> kinds[] = {{CpuMailbox::Pcode, &board.Pcode},
                                                        {CpuMailbox::Overclocking, &board.Overclocking},
                                                        {CpuMailbox::Bios, &board.Bios}};
  rig.After([&] {
    for (const auto& [kind, mailbox] : kinds) {
      mailbox->Settings.push_back({0x70, 0x71});
      EXPECT_EQ(CpuMailboxWrite(kind, 0x71, 0x87654321), 0);
      EXPECT_EQ(CpuMailboxWrite(kind, 0x72, 0), 1);
      EXPECT_EQ(CpuMailboxRead(kind, 0x70)->Data, 0x87654321);
      EXPECT_EQ(CpuMailboxRead(kind, 0x72)->Completion, 1);
      mailbox->Stuck = true;
      EXPECT_EQ(StatusOf(CpuMailboxWrite(kind, 0x71, 0)), Status::Timeout) << "after the command";
      EXPECT_EQ(StatusOf(CpuMailboxRead(kind, 0x70)), Status::Timeout) << "before it";
    }
    EXPECT_EQ(StatusOf(CpuMailboxRead(CpuMailbox{4}, 0x70)), Status::Timeout);
  });
}

TEST(CpuMailboxes, AnAnswerIsUnstableOnlyWhenBothWordsChange) {
  for (const u64 step : {0x1ull, 0x100'0000'0001ull}) {
    Rig rig;
    rig.Board.Observers.emplace_back([step, noise = u64{0}](sim::Cycle& cycle) mutable {
      if (!cycle.Write && cycle.Address == 0x150) cycle.Value ^= noise += step;
    });
    rig.Alone([&] {
      EXPECT_EQ(StatusOf(CpuMailboxRead(CpuMailbox::Overclocking, 0x18)),
                step == 1 ? Status::Success : Status::InvalidParameter);
    });
  }
}

TEST(Prmrr, IsProgrammedOnceForTheAddressWidth) {
  const struct {
    u32 HighestLeaf, Size;
    Writes Expected;
  } cases[] = {{0x80000008, 128 * MiB, {{0x2F4, 0x70000000}, {0x2F5, 0x7FF8000C00}}},
               {0x80000004, 128 * MiB, {{0x2F4, 0x70000000}, {0x2F5, 0x0FF8000C00}}},
               {0x80000008, 0, {{0x2F5, 0x400}}}};
  for (const auto& [highestLeaf, size, expected] : cases) {
    Rig rig;
    rig.Get<sim::Cpu>().Leaves[{0x80000000, 0}] = {highestLeaf};
    const auto& writes = rig.WatchWrites(sim::Space::Msr, 0x2F4, 2);
    rig.Alone([&] {
      SetUncorePrmrr(0x70000000, size);
      SetUncorePrmrr(0x60000000, 32 * MiB);
    });
    EXPECT_EQ(OffsetsAndValues(writes), expected);
  }
}

TEST(CpuStraps, OneResetOfTheRightDepthBringsThemIntoLine) {
  const struct {
    CpuPreMemConfig Config;
    u32 Straps;
    std::vector<ResetKind> Resets;
  } cases[] = {
      {{.Flags = {.Multithreading = 0}}, 0x8001, {ResetKind::Warm}},
      {{.Flags = {.Multithreading = 1, .Bist = 1}}, 0x8020, {ResetKind::Warm}},
      {{.Flags = {.Multithreading = 1, .ActiveCores = 2, .Bist = 1}}, 0x8024, {ResetKind::Cold}},
      {{.Flags = {.Multithreading = 1, .StrapBit12 = 2, .StrapBit13 = 1}}, 0xB000, {ResetKind::Warm}},
      {{.Flags = {.Multithreading = 1, .FlexRatioOverride = 1}, .FlexRatio = 63}, 0x8FC0, {ResetKind::Warm}},
      {{.Flags = {.Multithreading = 1, .FlexRatioOverride = 1}, .FlexRatio = 65}, 0, {}},
      {{.Flags = {.Multithreading = 1}, .FlexRatio = 20}, 0, {}},
      {{.Flags = {.Multithreading = 1, .PmcEcField = 1}}, 0, {ResetKind::Cold}},
  };
  Rig rig;
  sim::Spi& spi = rig.Get<sim::Spi>();
  spi.Byte(sim::Spi::CpuStraps + 1) = 0x80;
  for (const auto& [config, straps, resets] : cases) {
    rig.Policy<CpuPreMemConfig>() = config;
    EXPECT_EQ(rig.After().Resets, resets);
    EXPECT_EQ(spi.Registers[0xF8], straps);
    EXPECT_EQ(spi.Registers[0xF0], 1);
    EXPECT_EQ(rig.Get<sim::Pmc>().Pwrm[0xEC], +config.Flags.PmcEcField);
  }

  rig.Policy<CpuPreMemConfig>() = cases[0].Config;
  EXPECT_THAT(rig.After([] {}, sim::PowerEvent::S3).Resets, IsEmpty());
  EXPECT_EQ(spi.Registers[0xF0], 1);
}

TEST(CpuStraps, WhatTheProcessorCannotDoAsksForNoReset) {
  sim::BoardFile file = LoadBoard("mobile-ddr4");
  file.Hardware.Processor.ThreadsPerCore = 1;
  Rig rig(file);
  rig.Get<sim::Cpu>().DefineMsr(0x194, {});
  rig.Policy<CpuPreMemConfig>() = {.Flags = {.Multithreading = 1, .FlexRatioOverride = 1, .PmcEcField = 1},
                                   .FlexRatio = 20};
  EXPECT_THAT(rig.After().Resets, IsEmpty());
  EXPECT_EQ(+rig.FindConfigBlock<CpuPreMemConfig>()->Flags.Multithreading, 0);
}

TEST(CpuInit, AVmxSettingLockedTheOtherWayNeedsAColdReset) {
  Rig rig;
  const auto lockWithoutVmx = [] { WriteMsr(0x3A, 1); };
  rig.After(lockWithoutVmx);
  EXPECT_THAT(rig.After(lockWithoutVmx, sim::PowerEvent::Warm).Resets, IsEmpty());
  rig.Policy<CpuPreMemConfig>().Flags.VmxOutsideSmx = 1;
  EXPECT_THAT(rig.After([] {}, sim::PowerEvent::Warm).Resets, ElementsAre(ResetKind::Cold));
}

TEST(CpuInit, EnablesSseAndSendsTheBiosMailboxCommands) {
  Rig rig;
  rig.Policy<CpuPreMemConfig>().Flags.SendMailbox36 = 1;
  rig.Policy<CpuPreMemConfig>().Flags.SendMailbox24 = 1;
  rig.After();
  EXPECT_EQ(rig.Get<sim::Cpu>().Cr0, 3);
  EXPECT_EQ(rig.Get<sim::Cpu>().Cr4, 0x600);
  EXPECT_EQ(rig.Get<sim::Mailboxes>().Bios.Writes, (std::vector<sim::Mailbox::Write>{{0x36, 0}, {0x24, 1}}));
}

}  // namespace
}  // namespace vey::test
