// Quadratic models of the power that one byte lane takes, fitted for some data rates and DRAM impedances.
#pragma once

#include <span>

#include "base/field.h"
#include "pei/include/memory_types.h"

namespace vey::mem {

struct PowerModelKey {
  static constexpr Field<15, 0> DataRate{};
  static constexpr Field<17, 16> Technology{};
  static constexpr Field<25, 18> DramOhms{};

  static constexpr u32 Of(DdrTechnology technology, u32 dataRate, u16 dramOhms) {
    return Technology(technology) | DataRate(dataRate) | DramOhms(dramOhms);
  }
};

inline constexpr usize PowerModelInputs = 6;

// The coefficients are scaled by 100,000.
struct PowerModel {
  struct Input {
    i32 Nominal;
    i32 Linear;
    i32 Quadratic;                            // like Cross, of the distance from Nominal
    std::array<i32, PowerModelInputs> Cross;  // with each other input
  };

  u32 Key;
  i32 Constant;
  std::array<Input, PowerModelInputs> Inputs;
};
static_assert(sizeof(PowerModel) == 224);

// In rising order of technology, data rate and impedance.
extern const std::span<const PowerModel> WritePowerModels;
extern const std::span<const PowerModel> ReadPowerModels;

// The row with this key, else the last that exceeds it in no part, else the first.
const PowerModel& FindPowerModel(std::span<const PowerModel> table, u32 key);

i32 EvalPowerModel(const PowerModel& model, std::span<const u16> inputs);

}  // namespace vey::mem
