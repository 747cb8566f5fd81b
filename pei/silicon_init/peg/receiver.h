// Two ways to make a PEG lane's receiver worse on purpose: margin steps, and an offset on its two analog codes.
#pragma once

#include <array>

#include "uefi/status.h"

namespace vey {

inline constexpr int MaxMarginStep = 24;

// Step 0 is normal operation. InvalidParameter for a step that does not exist.
Status SetMarginStep(u8 lane, int step);

// All codes that can be reached from a lane's own, in the order of their values. Key 0 is the lane's own code.
struct AnalogCodeTable {
  static constexpr int Size = 89;

  int MinKey;
  std::array<u16, Size> Codes;

  bool Has(int key) const { return key >= MinKey && key < MinKey + Size; }
  u16 CodeAt(int key) const { return Codes[key - MinKey]; }
};

// DeviceError for a code with a digit out of range.
Result<AnalogCodeTable> BuildAnalogCodeTable(u16 code);
i32 AnalogCodeValue(u16 code);

// The nearest code whose value is at least `offset` from the lane's own; Aborted when the table ends before that.
Result<u16> FindOffsetCode(const AnalogCodeTable& table, i32 offset);

struct LaneAnalogState {
  u8 Lane;
  AnalogCodeTable Table49;
  AnalogCodeTable Table50;
};

Result<LaneAnalogState> ReadLaneAnalogState(u8 lane);

// Moves both codes from where they were when the state was read, or neither. An offset of 0 puts them back.
Status ApplyAnalogOffset(const LaneAnalogState& state, i32 offset);

}  // namespace vey
