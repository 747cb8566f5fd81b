// The registers through which the controller sends commands of our own making to the DRAM.
#pragma once

#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {

struct CkeControl : ChannelRegister<0x4190> {
  static constexpr Field<3, 0> Override{};  // by rank, like Level
  static constexpr Field<19, 16> Level{};
};

struct CommandQueueControl : ChannelRegister<0x419C> {
  static constexpr Field<2, 0> Spacing{};
  static constexpr Bit<7> Bit7{};
  static constexpr Field<18, 16> LastEntry{};
  static constexpr Field<29, 28> Bits28{};
};

struct CommandQueuePointer : ChannelRegister<0x41C0> {
  static constexpr u32 Rewind = 0x10;
};

// Each write fills the next entry.
struct CommandQueueEntry : ChannelRegister<0x41C8, u64> {
  static constexpr Field<16, 0> AddressPins{};
  static constexpr Field<27, 24> Bank{};
  static constexpr Field<35, 32> ChipSelects{};  // active low
  static constexpr Field<43, 40> Command{};
  static constexpr Field<59, 56> Cke{};
};

struct CommandQueueStart : ChannelRegister<0x41D0> {
  static constexpr Bit<0> Start{};
};

}  // namespace vey::mem
