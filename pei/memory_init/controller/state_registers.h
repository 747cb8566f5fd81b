// The registers that control the state of the whole controller and its DDR IO.
#pragma once

#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {

struct IoControl : McRegister<0x2008> {
  static constexpr Bit<5> Bit5{};
  static constexpr Bit<23> Bit23{};
};

struct ControllerState : McRegister<0x5030> {
  static constexpr Bit<24> IoReset{};  // clears itself
};

struct PmControl : McRegister<0x5060> {
  static constexpr Field<15, 0> IdleTime{};
  static constexpr Bit<16> Release{};
};

struct PowerState : McRegister<0x5074> {
  static constexpr Bit<8> Busy{};
};

struct CompCycle : McRegister<0x5F08> {
  static constexpr Bit<8> Start{};  // clears itself
};

}  // namespace vey::mem
