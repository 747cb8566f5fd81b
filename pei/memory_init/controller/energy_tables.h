// The energy weights of known kinds of DIMM.
#pragma once

#include <span>

#include "base/field.h"
#include "pei/memory_init/context.h"

namespace vey::mem {

struct EnergyKey {
  static constexpr Field<3, 0> Voltage{};  // 1: 1.2 V, 2: 1.35 V, 3: 1.5 V, 4: any other
  static constexpr Bit<4> Ecc{};
  static constexpr Field<8, 5> ModuleType{};
  static constexpr Field<11, 9> DeviceWidthCode{};
  static constexpr Field<14, 12> Ranks{};
  static constexpr Field<16, 15> DimmsInChannel{};
  static constexpr Field<20, 17> DataRate{};  // 3, 5, 7, 9, 11 for 1067 to 2133 MT/s
  static constexpr Field<23, 21> DensityCode{};
};

struct EnergyRow {
  u32 Key;
  u8 Scale;
  std::array<u8, 5> Weights;
  u8 Thermal;
  u8 TwoChannelThermal;  // LPDDR3 only
};

// A DIMM takes the first row that matches: by its whole key, then by a part of it, and last the default.
struct EnergyTables {
  std::span<const EnergyRow> Ddr3Full;
  std::span<const EnergyRow> Ddr3Partial;    // keyed by voltage, ECC and module type
  std::span<const EnergyRow> Lpddr3Partial;  // keyed by all but ECC, module type and the number of DIMMs
  EnergyRow Ddr3Default, Lpddr3Default, Ddr4Default;
};

extern const EnergyTables DimmEnergyTables;

}  // namespace vey::mem
