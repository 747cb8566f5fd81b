// The processor's plain configuration registers: feature control, ratios, the uncore's protected range.
#pragma once

#include "sim/board/cpu.h"

namespace sim {

class CpuControls : public Device {
 public:
  explicit CpuControls(Board& board);

  void Reset(ResetKind kind) override;

 private:
  Cpu::Msr& featureControl_;
};

}  // namespace sim
