/*
 * Checks the register values that the I/O set-up step derives from timings, ranks, module layout
 * and voltage. Three tests replace the timings found in the SPD with fixed ones, run the step on a
 * DDR4, a DDR3 and an LPDDR3 board, and compare the results word by word. The others cover
 * rejected and extreme voltages, the reset loop of early steppings and the equalization of ranks
 * with dynamic termination. The code stops the boot when it is done, and the registers are read
 * from the board afterwards.
 */
#include "pei/memory_init/controller/io_setup.h"

#include "pei/memory_init/controller/io_voltage.h"
#include "tests/pei/controller/controller_bench.h"

namespace vey::mem {
namespace {

// With these timings in the place of those from the SPD.
void RunWith(ControllerBench& bench, const TimingSet& timings) {
  // Stops at the set-up step and calls it by hand, since the timings have to be replaced after the
  // earlier steps have filled them in and before this one reads them. Both channels get the same
  // set, whether populated or not.
  bench.RunAt(MemStepDdrIoSetup, [&](MemInitContext& context) {
    context.Outputs.Tck = timings.Tck;
    context.Timings(0) = context.Timings(1) = timings;
    EXPECT_EQ(DdrIoSetupStep(context), MemStatusSuccess);
  });
}

// clang-format off
TEST(IoSetup, Ddr4At2400WithThreeUnlikeDimms) {
  // Channel 0 has a mirrored dual-rank DIMM beside a single-rank x16 one, and channel 1 a plain
  // dual-rank DIMM, so registers that depend on the modules differ between the channels.
  ControllerBench bench(Modules{{0, Mirrored(Ddr4(2, 8, 4))}, {1, Ddr4(1, 16)}, {2, Ddr4(2)}});
  RunWith(bench, {.Tck = 833'000, .NMode = 2, .Cl = 17, .Cwl = 12, .Tfaw = 26, .Tras = 39, .TrcdTrp = 17, .Trefi = 9360,
                  .Trfc = 420, .TrrdL = 6, .TrrdS = 4, .Trtp = 9, .Twr = 18, .TwtrL = 9, .TwtrS = 3});
  // Channel 1's 0x4400 shows the packing, from the low byte up: tRCD 17 = 0x11, tRAS 39 = 0x27,
  // tRTP 9, and write to precharge as CWL 12 + 4 clocks of burst + tWR 18 = 34 = 0x22. In 0x463C,
  // tRFC 420 = 0x1A4 sits above tREFI 9360 = 0x2490.
  bench.ExpectRegisters({
      // Timings. The two DIMMs of channel 0 raise its CWL to 13.
      {0x4400, 0x22092711}, {0x4404, 0x0002461A}, {0x4408, 0x22169D86}, {0x4470, 0x2D710150}, {0x4070, 0x2D910142},
      {0x440C, 0x07060406}, {0x4410, 0x0F0E0E0E}, {0x4414, 0x0404151B}, {0x4418, 0x07070406}, {0x4678, 0x800000AA},
      {0x4638, 0xA2000040}, {0x463C, 0x01A42490}, {0x4640, 0x62005300}, {0x4644, 0x4000}, {0x4648, 0x00020080},
      // Scheduler and decode
      {0x401C, 0x0C804538}, {0x441C, 0x0C804438}, {0x4984, 0x76543210}, {0x498C, 0xFEDCBA98}, {0x4080, 0x11441144},
      {0x4480, 0x00210000}, {0x4028, 0}, {0x402C, 4}, {0x443C, 0x600040}, {0x4468, 0x383F2838}, {0x5018, 0x13},
      {0x5000, 0xC010}, {0x5004, 0x110}, {0x500C, 0x01040408}, {0x5010, 0x410}, {0x4210, 0x01200D50},
      // Lanes
      {0x2008, 0x900716}, {0x5034, 0x02060000}, {0x0128, 0x03F08060}, {0x006C, 0x0FDFA010}, {0x0270, 0x0C33F00E},
      {0x0E70, 0x0C33F018}, {0x0074, 0xAE51C}, {0x0378, 0x518154}, {0x0D8C, 192}, {0x0C8C, 192}, {0x058C, 128},
      {0x038C, 0x10000},
      // Groups and compensation
      {0x4254, 7}, {0x1800, 7}, {0x1C20, 7}, {0x1220, 7}, {0x1900, 3}, {0x1810, 0x10}, {0x140C, 0x1A010},
      {0x121C, 0x13A010}, {0x1C1C, 0x120010}, {0x1A08, 0x2040}, {0x1208, 0x2040}, {0x1C18, 0x08102040},
      {0x190C, 0x08102040}, {0x1808, 0x7700}, {0x3A1C, 0x1160E7D4}, {0x3A20, 0x06000000}, {0x3A24, 0x518154},
      {0x3A28, 0x860001}, {0x58A4, 7}, {0x5F08, 21},
  });
}

TEST(IoSetup, Ddr3At1600WithOneEccDimmInTheSecondSlot) {
  ControllerBench bench(Modules{{1, WithEcc(Ddr3(2, 8, 8))}});
  RunWith(bench, {.Tck = 1'250'000, .NMode = 1, .Cl = 11, .Cwl = 8, .Tfaw = 24, .Tras = 28, .TrcdTrp = 11, .Trefi = 6240,
                  .Trfc = 280, .Trrd = 5, .Trtp = 6, .Twr = 12, .Twtr = 6});
  // The top byte of 0x4000 is 8 + 4 + 12 = 24 = 0x18. ECC brings a ninth lane, whose receiver
  // register is 0x1070. Channel 1 is empty, so its registers 0x4400 and 0x0170 stay 0.
  bench.ExpectRegisters({
      {0x4000, 0x18061C0B}, {0x4004, 0x00025518}, {0x4008, 0x18105474}, {0x4070, 0x1CEB0030}, {0x400C, 0x07060404},
      {0x4010, 0x0C0B0B0B}, {0x4014, 0x04041414}, {0x4018, 0x07070404}, {0x4238, 0x6C000040}, {0x4240, 0x31000200},
      {0x4248, 0x00010080}, {0x401C, 0x04801839}, {0x4400, 0}, {0x5000, 1}, {0x5004, 0x1111}, {0x500C, 0xC10},
      {0x2008, 0x800716}, {0x5034, 0x02000006}, {0x0008, 0x02004040}, {0x0000, 0}, {0x006C, 0x0FDFA810},
      {0x1070, 0x0C03F00E}, {0x0170, 0}, {0x0074, 0x8651C}, {0x0078, 0x4D8164}, {0x1800, 0xC}, {0x1900, 0},
      {0x3A1C, 0x0E28E7E4}, {0x3A20, 0x03000000}, {0x3A28, 0x860000}, {0x58A4, 1},
  });
}

TEST(IoSetup, Lpddr3At2133OnOneChannel) {
  ControllerBench bench(Modules{{0, Lpddr3(2)}});
  bench.Options().LpddrChipSelectMap = 0x02;
  RunWith(bench, {.Tck = 938'000, .NMode = 1, .Cl = 16, .Cwl = 9, .Tfaw = 54, .Tras = 45, .TrcdTrp = 20, .Trefi = 4157,
                  .Trfc = 224, .TrpAb = 23, .Trrd = 11, .Trtp = 8, .Twr = 16, .Twtr = 8});
  // LPDDR3 has a longer precharge for all banks, and the low byte of 0x4000 holds the difference
  // in its upper two bits: 23 - 20 = 3, and 3 << 6 | 20 = 0xD4. The top byte is 9 + 4 + 16 = 29 =
  // 0x1D.
  bench.ExpectRegisters({
      {0x4000, 0x1D082DD4}, {0x4004, 0x0002BB36}, {0x4008, 0x1D1B9A88}, {0x4070, 0xA8F04370}, {0x400C, 0x08070404},
      {0x4010, 0x14131313}, {0x4014, 0x08081717}, {0x4018, 0x09090404}, {0x4240, 0x417F30EB}, {0x4248, 0x00018100},
      {0x401C, 0x0480203E}, {0x4028, 0x400000}, {0x4210, 0x200D0A}, {0x5000, 2}, {0x500C, 0x604}, {0x2008, 0x802F16},
      {0x1800, 1}, {0x1220, 0xF}, {0x1810, 0x20000010}, {0x1408, 0x3060}, {0x1808, 0}, {0x58A4, 3},
      // A mobile processor sets up the receivers of the absent channel too.
      {0x0270, 0x0E43F18D}, {0x0370, 0x0E43F19D},
  });
}
// clang-format on

TEST(IoSetup, VoltagesAndTargetsThatWouldDivideByZero) {
  ControllerBench bench(Modules{{0, Ddr4(1)}});
  bench.RunAt(MemStepDdrIoSetup, [&](MemInitContext& context) {
    // A reference into the context, so each new value is what the next call of the step sees.
    u32& vdd = context.Outputs.ProfileVdd[MemoryProfile::Standard];
    const auto& writes = bench.WatchWrites(sim::Space::Memory, bench.MchBarBase, 0x8000);
    for (u32 tooLow : {0, 950}) {
      vdd = tooLow;
      EXPECT_EQ(DdrIoSetupStep(context), MemStatusBadParameter);
    }
    // Has to come before the valid voltage below: it proves that a rejected one is found before
    // the first register write.
    EXPECT_THAT(writes, testing::IsEmpty());

    vdd = 1900;
    EXPECT_EQ(DdrIoSetupStep(context), MemStatusSuccess);
    // At this voltage the field ends at 127, the largest value of seven bits.
    EXPECT_EQ(bench.Mc[0x3A1C] >> 24, 127u);
    // A target of 0 is accepted and must not become a divisor.
    context.Inputs.CompTargets[2] = 0;
    EXPECT_EQ(ProgramCompTarget(context), MemStatusSuccess);
  });
}

TEST(IoSetup, OnlyEarlySteppingsGetTheResetLoopAndItsTimeOutsAreIgnored) {
  // The low four bits of the signature are the stepping, so these two processors differ in nothing
  // but stepping 0 against 1.
  for (const auto& [signature, rounds] : {std::pair{0x506E0u, 254}, {0x506E1, 0}}) {
    sim::BoardFile file = ControllerBench::BoardFor({{0, Ddr3(1)}});
    file.Hardware.Processor.Signature = signature;
    ControllerBench bench(file);
    bench.Controller.Stuck = sim::MemoryController::Handshake::IoReset;
    const auto& writes = bench.WatchWrites(sim::Space::Memory, bench.MchBarBase + 0x3680, 4);
    // Stops at a later step, and RunAt fails if the boot does not get there. With the reset
    // handshake stuck, reaching it shows that the loop gives up waiting and the boot goes on.
    bench.RunAt(MemStepMemoryMap, [](auto&) {});
    // Each round writes 0x80 once and 0x40 once, hence equal counts for both values.
    EXPECT_EQ(std::ranges::count(writes, 0x80u, &sim::Cycle::Value), rounds);
    EXPECT_EQ(std::ranges::count(writes, 0x40u, &sim::Cycle::Value), rounds);
  }
}

TEST(IoSetup, RanksWithDynamicTerminationGetFullEqualizationOnAllNineLanes) {
  ControllerBench bench(Modules{{0, Ddr4(2)}});
  bench.RunAt(MemStepDdr4RttWrByteSetting, [&](MemInitContext& context) {
    // Rank 0 has no dynamic termination, rank 1 has it through bit 9 of MR2; only rank 1 should
    // change.
    context.ModeRegisters(0, 0).Mr[2] = 0;
    context.ModeRegisters(0, 1).Mr[2] = 1 << 9;
    // Cleared first, so that what is found later was written by this step. They are the registers
    // of ranks 0 and 1 on the ninth lane, which is set up although the module has no ECC.
    bench.Mc[0x1020] = bench.Mc[0x1024] = 0;
    EXPECT_EQ(Ddr4RttWrByteSettingStep(context), MemStatusSuccess);
  });
  bench.ExpectRegisters({{0x1020, 0}, {0x1024, 0x03F08060}, {0x4138, 0x0A010102}, {0x4110, 0x00AD0A1E}});
  EXPECT_TRUE(sim::BitSet(bench.Mc[0x70], 23));
}

}  // namespace
}  // namespace vey::mem
