/*
 * Checks the energy values derived for each DIMM and the registers written from the thermal
 * policy. The first test replaces two lookup tables with rows of its own and computes twice in one
 * context, the second time with a voltage that has no row. The other fills the policy with
 * traceable bytes and calls the setter through the export table, as a later module would.
 */
#include "pei/memory_init/controller/thermal.h"

#include <numeric>

#include "tests/pei/controller/controller_bench.h"

namespace vey::mem {
namespace {

TEST(Thermal, EachDimmTakesTheBestRowAndAllShareTheCoarsestScale) {
  // Both 1.35 V and unbuffered; the first also x8, one rank of 4 Gb, two in the channel, 1600 MT/s.
  static constexpr EnergyRow Full[] = {{0x008F1242, 4, {0x56, 0xA3, 0x69, 0x07, 0x0D}, 0x07}};
  static constexpr EnergyRow Partial[] = {{0x42, 3, {10, 20, 30, 40, 50}, 0x34}};
  EnergyTables tables = DimmEnergyTables;
  tables.Ddr3Full = Full;
  tables.Ddr3Partial = Partial;

  ControllerBench bench(Modules{{0, Ddr3(1)}, {1, Ddr3(2)}, {2, WithEcc(Ddr3(1))}});
  bench.RunAt(MemStepMcFinalize, [&](MemInitContext& context) {
    context.Dimm(1, 0).EccCapable = true;
    ComputeDimmEnergyValues(context, tables);
    // The rows have scales 4 and 3, but the third DIMM matches neither and brings the scale down
    // to 2. The first DIMM's values are thus divided by 4 and the second's by 2: 0xA3 is 163, and
    // 40.75 rounds to 0x29, while 20 becomes 0x0A.
    bench.ExpectRegisters({{0x426C, 0x0515},
                           {0x4270, 0x0A29},
                           {0x4268, 0x0F1A},
                           {0x4264, 0x1402},
                           {0x4260, 0x1903},
                           {0x466C, 0x98},
                           {0x5888, 0x3420},
                           {0x5884, 2}});

    // No table knows this voltage, and equal thermal values are not rounded.
    context.Outputs.ProfileVdd[MemoryProfile::Standard] = 1400;
    ComputeDimmEnergyValues(context, tables);
    bench.ExpectRegisters({{0x426C, 0x9898}, {0x5888, 0x3434}});
  });
}

TEST(Thermal, TheExportWritesThePolicy) {
  ControllerBench bench;
  MemoryConfig& options = bench.Options();
  // Each byte of the options holds its own offset in the block, with bit 7 set.
  auto* bytes = reinterpret_cast<u8*>(&options.Thermal);
  // The first byte becomes 88 with bit 7 set, 0xD8. The 0xE1E0 expected in 0x5890 thus comes from
  // offsets 0x60 and 0x61, and a value taken from a neighbouring field would show.
  std::iota(bytes, bytes + sizeof(options.Thermal), 88);
  std::for_each(bytes, bytes + sizeof(options.Thermal), [](u8& byte) { byte |= 0x80; });
  options.Flags.UserEnergyValues = options.Flags.PowerLimitBit31 = options.Flags.PowerLimitLowEnable = true;
  options.Flags.ChannelThermalEnable = options.Flags.ThermalControlBit4 = true;
  options.ThermalControlMode = 2;

  bench.RunAt(MemStepNormalMode, [](MemInitContext& context) {
    LocateConfigBlock<MemoryHostCallsConfig>().value()->Exports.ProgramMemoryThermalRegisters(context);
  });
  bench.ExpectRegisters({{0x5884, 1},
                         {0x5888, 0x8A8B},
                         {0x58E0, 0x00B6DFDE},
                         {0x58E4, 0x80325DDC},
                         {0x5890, 0xE1E0},
                         {0x58DC, 0xEFEE},
                         {0x4260, 0x3130},
                         {0x4664, 0x3736},
                         {0x4668, 0xFBFA},
                         {0x4270, 0x8180},
                         {0x4440, 0x01872080},
                         {0x5060, 0x8584},
                         {0x5880, 0x198}});
}

}  // namespace
}  // namespace vey::mem
