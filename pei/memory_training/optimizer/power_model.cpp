#include "pei/memory_training/optimizer/power_model.h"

#include "base/bits.h"

namespace vey::mem {

const PowerModel& FindPowerModel(std::span<const PowerModel> table, u32 key) {
  using Key = PowerModelKey;
  const PowerModel* nearest = &table.front();
  for (const PowerModel& row : table) {
    if (row.Key == key) return row;
    const auto fits = [&](auto part) { return part.Get(row.Key) <= part.Get(key); };
    if (fits(Key::Technology) && fits(Key::DataRate) && fits(Key::DramOhms)) nearest = &row;
  }
  return *nearest;
}

i32 EvalPowerModel(const PowerModel& model, std::span<const u16> inputs) {
  const auto distance = [&](usize input) -> u32 { return inputs[input] - model.Inputs[input].Nominal; };

  u32 sum = model.Constant;  // unsigned, since a term may overflow where the whole does not
  for (usize input : Indexes(inputs.size())) {
    const PowerModel::Input& terms = model.Inputs[input];
    sum += terms.Linear * u32{inputs[input]} + terms.Quadratic * distance(input) * distance(input);
    for (usize other : Indexes(input)) sum += terms.Cross[other] * distance(other) * distance(input);
  }
  return static_cast<i32>(sum) / 100'000;
}

}  // namespace vey::mem
