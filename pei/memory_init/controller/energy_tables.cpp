// Measured data, and nothing else: a board maker adds rows here. A DIMM without a row takes the default of its kind.
#include "pei/memory_init/controller/energy_tables.h"

namespace vey::mem {
namespace {

constexpr EnergyRow Ddr3Full[] = {
    {0x00669262, 4, {0x56, 0xA3, 0x69, 0x07, 0x0D}, 0x07},
};

}  // namespace

constinit const EnergyTables DimmEnergyTables = {
    .Ddr3Full = Ddr3Full,
    .Ddr3Partial = {},
    .Lpddr3Partial = {},
    .Ddr3Default = {0, 2, {0x98, 0xA3, 0x73, 0x05, 0x09}, 0x34},
    .Lpddr3Default = {0, 4, {0x6B, 0x56, 0xE0, 0x02, 0x03}, 0x0A, 0x06},
    .Ddr4Default = {0, 5, {0xC8, 0x96, 0x8F, 0x07, 0x0B}, 0x00},
};

}  // namespace vey::mem
