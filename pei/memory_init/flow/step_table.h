// Memory init is this list of steps, walked in order.
#pragma once

#include <span>

#include "pei/memory_init/step_gate.h"

namespace vey::mem {

namespace StepFlags {
inline constexpr u8 Cold = 1 << std::to_underlying(MemInitBootMode::Cold);
inline constexpr u8 Warm = 1 << std::to_underlying(MemInitBootMode::Warm);
inline constexpr u8 S3 = 1 << std::to_underlying(MemInitBootMode::S3);
inline constexpr u8 Fast = 1 << std::to_underlying(MemInitBootMode::Fast);
inline constexpr u8 EveryBoot = Cold | Warm | S3 | Fast;

inline constexpr u8 BothPasses = 0b11;
inline constexpr u8 LastPassOnly = 0b10;
}  // namespace StepFlags

struct MemInitStepEntry {
  static constexpr u16 PostCodeFromRow = 0xFFFF;

  MemInitStatus (*Handler)(MemInitContext& context);  // a row without one is skipped
  u16 PostCode;
  MemInitStepId StepId;
  u8 BootModes;
  u8 Passes = StepFlags::BothPasses;
  u8 RestartLimit = 0xFF;  // the row runs while the pass has been restarted fewer times than this
};

extern const std::span<const MemInitStepEntry> MemInitStepTable;

}  // namespace vey::mem
