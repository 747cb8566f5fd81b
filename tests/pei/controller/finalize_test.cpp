/*
 * Covers the end of memory initialization: final controller settings, locks, power-down, the
 * hand-over between two passes, normal mode, the address list, mode register shadows and row
 * protection. Most tests boot a simulated board up to a chosen step, change the context, call one
 * function and compare registers, while a few use whole boots or a context without a board. Faults
 * are injected only after the earlier steps have passed, since the same handshakes may serve those
 * too. Registers at 0x4000 belong to channel 0 and their twins at 0x4400 to channel 1; data lanes
 * lie 0x200 apart.
 */
#include "pei/memory_init/controller/finalize.h"

#include "pei/memory_init/controller/io_options.h"
#include "pei/memory_init/controller/mr_shadows.h"
#include "pei/memory_init/controller/row_protection.h"
#include "pei/memory_init/map/address_list.h"
#include "pei/memory_init/map/gdxc.h"
#include "sim/board/mailboxes.h"
#include "sim/board/test_engine.h"
#include "tests/pei/controller/controller_bench.h"
#include "tests/pei/memory_init/lone_context.h"

namespace vey::mem {
namespace {

using Handshake = sim::MemoryController::Handshake;
using testing::ElementsAre;

TEST(Finalize, AColdBootEndsInNormalModeWithTheMapLocked) {
  ControllerBench bench(Modules{{0, WithEcc(Ddr4(2))}});
  bench.Options().DimmPowerLimitEnable = 1;
  bench.Options().DimmPowerFactors = {4000, 1000};
  ASSERT_EQ(bench.BootUntrained().Status, "EFI_SUCCESS");
  EXPECT_TRUE(bench.Controller.InNormalMode());
  bench.ExpectRegisters({{0x5D10, 1},
                         {0x5F08, 20},
                         {0x50FC, 0x8F},
                         {0x4440, 0x2080},
                         {0x48A8, 0x3000},
                         {0x5060, 0x10200},
                         {0x5004, 0x3110},
                         {0x2008, 0x100716},
                         {0x2004, 0},
                         {0x426C, 0xC8},
                         {0x5884, 5}});
  // Bits 1 to 16 are left out of the comparison.
  EXPECT_EQ(bench.Mc[0x2000] & ~0x1FFFEu, 0x3E0001u);
  EXPECT_FALSE(sim::BitSet(bench.Mc[0x401C], 23));
  // Bit 0 of each of these bridge registers is its lock; the register at 0x78 has its lock in bit
  // 10.
  for (u32 offset : {0xA0, 0xBC, 0xA8, 0x90, 0x98, 0x5C, 0xB0, 0xB4, 0x50})
    EXPECT_EQ(bench.Bridge[offset] & 1, 1u) << offset;
  EXPECT_TRUE(sim::BitSet(bench.Bridge[0x78], 10));
  // The TSEG base is the exception: its bit 0 is still clear when the boot ends.
  EXPECT_EQ(bench.Bridge[0xB8] & 1, 0u);
  auto& pcode = bench.Board.Get<sim::Mailboxes>().Pcode;
  // The two factors keep their ratio of four to one on the way to the mailbox: 1000 becomes 307
  // and 4000 becomes 1228.
  EXPECT_EQ(pcode.At(0x20).Value, 1228u);
  EXPECT_EQ(pcode.At(0x120).Value, 307u);
}

TEST(Finalize, AFastBootLeavesTheControllerAsTheColdBootDid) {
  // First offset and end of each block; the end itself is not compared.
  constexpr std::pair<u32, u32> Ranges[] = {{0x2000, 0x200C}, {0x4000, 0x4084}, {0x4238, 0x427C},
                                            {0x4400, 0x4484}, {0x5000, 0x5100}, {0x5880, 0x58E8}};
  for (const char* board : test::AllBoards) {
    SCOPED_TRACE(board);
    ControllerBench bench(test::LoadBoard(board));
    // A count of six brings in the random source, so the fast boot has to arrive at the very list
    // the cold boot chose. The list's registers lie within the compared ranges.
    bench.Options().AddressListCount = 6;
    ASSERT_EQ(bench.BootUntrained().Status, "EFI_SUCCESS");
    RegisterValues cold;
    for (const auto& [first, end] : Ranges) {
      for (u32 offset = first; offset < end; offset += 4) cold.emplace_back(offset, bench.Mc[offset]);
    }
    // Shows that the list holds valid entries; otherwise two empty lists would compare equal.
    EXPECT_TRUE(sim::BitSet(bench.Mc[0x50BC], 31));

    // Runs on the same bench, because the fast boot depends on what the cold boot has saved.
    const sim::BootResult fast = bench.BootUntrained(sim::PowerEvent::Fast);
    ASSERT_EQ(fast.Status, "EFI_SUCCESS");
    EXPECT_THAT(fast.PostCodes(), testing::Not(testing::Contains(0xDD50)));
    bench.ExpectRegisters(cold);
  }
}

TEST(Finalize, TwoPassesHandOverAndEnterNormalModeOnce) {
  for (const TwoPassMode mode : {TwoPassMode::Both, TwoPassMode::FirstOnly}) {
    ControllerBench bench(Modules{{0, Lpddr3(2)}});
    bench.Options().TwoPassMode = mode;
    std::vector<std::string> events;
    // Notes each hand-over bit together with the clock ratio in force at the moment of the write.
    // A bit written twice would appear twice and fail the exact list below.
    bench.Mc.OnWrite(0x5030, [&](auto written) {
      for (const auto& [bit, name] : {std::pair{11, "first"}, {12, "second"}, {7, "normal"}}) {
        if (sim::BitSet(written.Bits, bit)) events.push_back(name + (" at ratio " + std::to_string(bench.Mc[0x5E04])));
      }
    });
    ASSERT_EQ(bench.BootUntrained().Status, "EFI_SUCCESS");
    // With both passes the ratio doubles from 4 to 8 before the second hand-over. With the first
    // pass alone it stays at 4, yet both hand-over bits are still written before normal mode.
    const std::string last = mode == TwoPassMode::Both ? "8" : "4";
    EXPECT_THAT(events, ElementsAre("first at ratio 4", "second at ratio " + last, "normal at ratio " + last));
    // The same value that the power-down test expects for LPDDR3 on a mobile processor.
    EXPECT_EQ(bench.Mc[0x4040], 0x2040u);
  }
}

TEST(Finalize, EachStuckHandshakeGivesItsStatus) {
  using enum TwoPassMode;
  const struct {
    Handshake Stuck;
    MemInitStatus (*Step)(MemInitContext&);
    TwoPassMode Passes;
    u32 Pass;
    MemInitBootMode Boot;
    MemInitStatus Status;
  } cases[] = {
      {Handshake::LeavePowerSaving, McFinalizeStep, Off, 1, {}, MemStatusFailure},
      {Handshake::ChannelIdle, PowerStateRestoreStep, Both, 1, MemInitBootMode::S3, MemStatusTimeout},
      {Handshake::FirstPass, DualPassTransitionStep, Both, 0, {}, MemStatusTimeout},
      {Handshake::EnterPowerSaving, DualPassTransitionStep, Both, 0, {}, MemStatusTimeout},
      {Handshake::SecondPass, DualPassTransitionStep, Both, 1, {}, MemStatusTimeout},
      {Handshake::FirstPass, NormalModeStep, FirstOnly, 0, {}, MemStatusTimeout},
      {Handshake::SecondPass, NormalModeStep, FirstOnly, 0, {}, MemStatusTimeout},
      {Handshake::NormalMode, NormalModeStep, Off, 1, {}, MemStatusFailure},
  };
  // A pass that differs from the table's first column matters: DualPassTransitionStep waits for
  // the first pass at Pass 0 and for the second at Pass 1, while NormalModeStep under FirstOnly
  // goes through both hand-overs itself. Each row gets a new bench, as a stuck handshake stays
  // stuck.
  for (const auto& test : cases) {
    ControllerBench bench;
    bench.RunAt(MemStepMcFinalize, [&](MemInitContext& context) {
      // Set only here, so that the handshakes of the earlier steps still complete.
      bench.Controller.Stuck = test.Stuck;
      context.Config().TwoPassMode = test.Passes;
      context.RegisterCache->Pass = test.Pass;
      context.Inputs.BootMode = test.Boot;
      EXPECT_EQ(test.Step(context), test.Status) << &test - cases;
    });
    // A complete boot leaves 0x5D10 at 1; after these failures it must still be 0.
    bench.ExpectRegisters({{0x5D10, 0}, {0x402C, 4}, {0x4210, 0x01200D00}});
  }
}

TEST(Handshakes, OneThatSticksEndsTheBootInTheStepThatNeedsIt) {
  using QueueFault = sim::TestEngine::QueueFault;
  const struct {
    sim::ModuleSpec Module;
    std::optional<Handshake> Stuck;
    QueueFault Queue;
    u16 PostCode;
  } cases[] = {
      {Ddr4(1), Handshake::ClockReady, {}, 0xDD23},      {Ddr4(1), Handshake::CompCycle, {}, 0xDD43},
      {Lpddr3(1), Handshake::SingleCommand, {}, 0xDD26}, {Ddr4(1), {}, QueueFault::Hangs, 0xDD26},
      {Ddr3(1), {}, QueueFault::Fails, 0xDD26},
  };
  for (const auto& [module, stuck, queue, postCode] : cases) {
    ControllerBench bench(Modules{{0, module}});
    // This boot has no fault and saves the data for the fast boot. With the fault already in place
    // the cold boot would be the one to fail.
    ASSERT_EQ(bench.BootUntrained().Status, "EFI_SUCCESS");
    bench.Controller.Stuck = stuck;
    bench.Board.Get<sim::TestEngine>().Queue = queue;
    const sim::BootResult result = bench.BootUntrained(sim::PowerEvent::Fast);
    EXPECT_EQ(result.Status, "EFI_DEVICE_ERROR") << postCode;
    // A failing step reports its own post code with bit 7 set: 0xDD23 becomes 0xDDA3 and 0xDD43
    // becomes 0xDDC3.
    EXPECT_EQ(result.PostCodes().back(), postCode | 0x80);
  }
}

TEST(Finalize, ThePipelineCoversTheReceiveWindow) {
  ControllerBench bench;
  bench.RunAt(MemStepMcFinalize, [&](MemInitContext& context) {
    // Lanes 1 and 2 get unlike values in bits 14 to 17 and 18 to 21, so a result taken from the
    // wrong lane shows. The pair 3 and 5 must give 22, the pair 0xC and 2 must give 17.
    context.ChannelCache(0).LaneReceivePath[1] = 3 << 14 | 5 << 18;
    context.ChannelCache(0).LaneReceivePath[2] = 0xC << 14 | 2 << 18;
    EXPECT_EQ(McFinalizeStep(context), MemStatusSuccess);
  });
  // Lane 1 begins at 0x200 and lane 2 at 0x400, each with this register at offset 0x70.
  EXPECT_EQ(sim::Bits(bench.Mc[0x270], 17, 13), 22u);
  EXPECT_EQ(sim::Bits(bench.Mc[0x470], 17, 13), 17u);
}

TEST(Finalize, PowerDownFollowsThePolicyOrTheKindOfProcessorAndDram) {
  using enum DdrTechnology;
  const struct {
    u8 Mode, IdleTime;
    bool Mobile;
    DdrTechnology Technology;
    u32 Control;
  } cases[] = {
      {0xFF, 0, true, Lpddr3, 0x2040}, {0xFF, 0, true, Ddr4, 0x6040}, {0xFF, 0, false, Ddr4, 0x2080},
      {1, 20, false, Ddr3, 0x1014},    {6, 0, false, Ddr4, 0x6080},   {2, 0, false, Ddr4, 0x80},
  };
  // The mode goes to bits 12 and up, the idle time to the low byte: mode 1 with 20 gives 0x1014.
  // Mode 0xFF leaves the choice to the code, which takes 6 for DDR4 on a mobile processor and 2 in
  // the other two rows. An explicit 2 comes out as 0. An idle time of 0 means 0x40 on mobile and
  // 0x80 on desktop processors.
  for (const auto& [mode, idleTime, mobile, technology, control] : cases) {
    LoneContext context;
    context.Config().PowerDownMode = mode;
    context.Config().PowerDownIdleTime = idleTime;
    context.Inputs.MobileCpu = mobile;
    context.Outputs.DdrType = technology;
    EXPECT_EQ(PowerStateRestoreStep(context), MemStatusSuccess);
    // Matches a list of one, so a second write to the register would fail as well.
    EXPECT_THAT(context.WritesTo(0x4C40), ElementsAre(control)) << std::hex << control;
  }
}

TEST(Finalize, TheIoOptionReachesEveryLaneAndGroupOnlyWhenAskedFor) {
  for (const sim::ModuleSpec& module : {Ddr4(1), Lpddr3(1)}) {
    ControllerBench bench(Modules{{0, module}});
    bench.RunAt(MemStepMcFinalize, [&](MemInitContext& context) {
      // The list keeps growing while it is watched. It is checked between the two calls, which
      // proves that the first call, with the flag off, wrote nothing.
      const auto& writes = bench.WatchWrites(sim::Space::Memory, ControllerBench::MchBarBase, 0x8000);
      SetIoOptionBits(context);
      EXPECT_TRUE(writes.empty());
      context.Config().Flags.IoOptionBits = true;
      SetIoOptionBits(context);
    });
    // Lane 3, for example, gives 2 * 3 << 8 | 0x6C = 0x66C.
    for (u32 byte = 0; byte < 8; ++byte) EXPECT_TRUE(sim::BitSet(bench.Mc[2 * byte << 8 | 0x6C], 6)) << byte;
    // Both command groups, and the two control groups.
    for (u32 group : {0x140C, 0x1A0C, 0x1C1C, 0x121C}) EXPECT_TRUE(sim::BitSet(bench.Mc[group], 28)) << group;
    // This group gets the bit on LPDDR3 alone.
    EXPECT_EQ(sim::BitSet(bench.Mc[0x1810], 28), module.Type == sim::DramType::Lpddr3);
  }
}

TEST(AddressList, RepeatsAndHolesAreDroppedAndAStuckRandomSourceIsGivenUp) {
  ControllerBench bench(Modules{{0, Ddr4(1)}});
  bench.RunAt(MemStepMcFinalize, [&](MemInitContext& context) {
    // Puts the third address of the list, once cut to 0x1FF000000 or 8176 MB, above the remap base
    // of 8160 MB.
    context.Outputs.MemoryMap.RemapBase = 8192 - 32;
    context.Config().AddressListCount = 4;
    // 0x1008 and 0x103F fall into the same 64 bytes and leave one entry, 0x1000. 0xFFFF0000 lies
    // in the hole below 4 GB and is dropped. The third loses its bits above the address width and
    // comes out first, so two entries remain and the third slot stays 0.
    context.Config().AddressList = {0x1008, 0xFFFF0000, 0xFF'0001'FF00'0000, 0x103F};
    SelectAddressList(context);
    ProgramAddressList(context);
    bench.ExpectRegisters(
        {{0x50B0, 0xFF000000}, {0x50B4, 0xC0000001}, {0x50B8, 0x1000}, {0x50BC, 0x80000000}, {0x50C4, 0}});

    MemInitHostCalls host = context.Host();
    // Each draw returns the same number, so six different addresses can't be found. The search has
    // to end anyway, with an empty list rather than a partial one.
    host.HostGetRandomNumber32 = [](u32* value) { *value = 0xFFFF0000; };
    // Points at a local copy, which has to outlive the call that draws the numbers.
    context.Inputs.HostCalls = &host;
    context.Outputs.MemoryMap.Touud = 8192;
    context.Config().AddressListCount = 6;
    SelectAddressList(context);
    EXPECT_EQ(context.Outputs.RefreshSettings.Count, 0);
  });
}

TEST(Finalize, Ddr4ModeRegisterShadowsAndTraceLatencies) {
  ControllerBench bench(Modules{{1, Ddr4(2)}});
  bench.RunAt(MemStepMcFinalize, [&](MemInitContext& context) {
    context.Config().TwoPassMode = TwoPassMode::Both;
    // Slot 1 holds ranks 2 and 3. The registers from 0x43A0 take rank 2's values in pairs, the
    // lower number in the low half; 0xC100 arrives there as 0x100. The lane registers at 0x0A60
    // and 0x0E60 pair the same mode register of both ranks instead, rank 2 low: 0x102 with 0x202,
    // 0x105 with 0x205.
    context.ModeRegisters(0, 2) = {{0xC100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106}, {1, 2, 3, 4, 5, 6, 7, 0x88}};
    context.ModeRegisters(0, 3) = {{0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206}};
    MrShadowRegistersStep(context);

    context.Config().Flags.StackedChannels = true;
    context.ChannelCache(0).OdtTiming = 17 << 16;
    bench.Mc[0x4020] = 0x3C3A0000;
    ProgramGdxcLatencies(context);
  });
  bench.ExpectRegisters({{0x43A0, 0x01010100},
                         {0x43A4, 0x01030102},
                         {0x43A8, 0x01050104},
                         {0x43AC, 0x106},
                         {0x0660, 0x02010200},
                         {0x0A60, 0x02020102},
                         {0x0E60, 0x02050105},
                         {0x43C8, 0x04030201},
                         {0x43CC, 0x5B50047F},
                         {0x47CC, 0x00100000}});
  // Both latencies come out 34 lower, twice the 17 set above: 0x3C becomes 0x1A and 0x3A becomes
  // 0x18.
  EXPECT_EQ(bench.Board.Get<sim::HostBridge>().GdxcBar[0xC94], 0x1A180000u);
}

TEST(RowProtection, TheQuirkNeedsAnEarlyModuleThatSharesItsChannel) {
  const struct {
    u8 Channel;
    u16 MakerByte;
    u8 Week;
    bool Applies;
  } cases[] = {{0, 320, 0x44, true}, {0, 350, 0x44, true}, {0, 320, 0x45, false}, {1, 320, 0x44, false}};
  for (const auto& [channel, makerByte, week, applies] : cases) {
    // Channel 0 has two DIMMs, channel 1 only the one in slot 3, so the last row fails the sharing
    // condition although its module matches.
    ControllerBench bench(Modules{{0, Ddr4(1)}, {1, Ddr4(1)}, {3, Ddr4(1)}});
    bench.RunAt(MemStepDimmQuirk, [&](MemInitContext& context) {
      SpdImage& spd = context.Inputs.Channels[channel].Dimms[1].Spd;
      // The maker's two bytes count at 320 as well as at 350. Year and week are BCD, so 0x15 and
      // 0x44 mean week 44 of 2015, and one week later the quirk no longer applies.
      spd[makerByte] = 0x80, spd[makerByte + 1] = 0xAD, spd[323] = 0x15, spd[324] = week;
      DimmQuirkStep(context);
      EXPECT_EQ(context.Config().ThermalControlMode, applies ? 2 : 0);
    });
    // These are registers of channel 1, though the matching module sits on channel 0: the quirk
    // changes both channels.
    bench.ExpectRegisters({{0x442C, applies ? 5 : 4}, {0x4610, applies ? 0 : 0x01200D00}});
  }
}

TEST(RowProtection, MitigationIsEnabledWhereADdr3DimmGivesNoActivateLimit) {
  ControllerBench bench(Modules{{1, Ddr3(1)}, {2, Ddr3(1)}});
  bench.Options().Flags2.ActivateCountMitigation = true;
  bench.Options().MitigationSetting = 0x1B;
  bench.RunAt(MemStepActivateCountMitigation, [](MemInitContext& context) {
    SpdImage& spd = context.Inputs.Channels[0].Dimms[1].Spd;
    spd[148] = 0x02, spd[149] = 0xFE;
    // A code of 0 means that the module names no limit. Only channel 0 is in that state, so 0x43FC
    // becomes 0x100 while its twin 0x47FC stays 0.
    context.Dimm(0, 1).MaxActivateCode = 0;
    context.Dimm(1, 0).MaxActivateCode = 6;
    ActivateCountMitigationStep(context);
  });
  bench.ExpectRegisters({{0x42C0, 0x010082C8}, {0x46C0, 0x2C2}, {0x43FC, 0x100}, {0x47FC, 0}, {0x4428, 0x80000000}});
}

TEST(RowProtection, AnLpddr3MakerIsReadWhereItsLayoutKeepsIt) {
  ControllerBench bench(Modules{{0, Lpddr3(1)}});
  bench.Options().Flags2.ActivateCountMitigation = true;
  bench.RunAt(MemStepActivateCountMitigation, [](MemInitContext& context) {
    SpdImage& spd = context.Inputs.Channels[0].Dimms[0].Spd;
    // Clears the place where DDR3 keeps the maker, so a lookup that ignored the LPDDR3 layout
    // would find nothing.
    spd[148] = spd[149] = 0;
    spd[350] = 0x02, spd[351] = 0xFE;
    ActivateCountMitigationStep(context);
  });
  EXPECT_EQ(bench.Mc[0x42C0], 0x00804002u);
}

}  // namespace
}  // namespace vey::mem
