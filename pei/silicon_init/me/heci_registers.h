// The PCI functions of the ME's host interface, and what the ME says about itself in them.
#pragma once

#include <utility>

#include "pei/include/address_map.h"
#include "pei/include/silicon_ppis.h"

namespace vey {

inline constexpr u8 MePciDevice = 22;

constexpr MmioBlock HeciPci(HeciDevice device) { return PciConfig(0, MePciDevice, std::to_underlying(device)); }
inline constexpr MmioBlock Heci1Pci = HeciPci(HeciDevice::Heci1);

struct HeciBar : PciBar0 {
  static constexpr Field<3, 0> Attributes{};
  static constexpr Field<2, 1> Type{};
  static constexpr u32 Wide = 0b10;

  static constexpr u32 BaseOf(u32 bar) { return bar & ~Attributes.Mask; }
};
struct HeciBarHigh : Register<0x14> {};

enum class MeOperationMode : u32 { Normal = 0, Debug = 2, Mode3 = 3, Override4 = 4, Override5 = 5, Alternate = 0xF };

struct MeStatus1 : Register<0x40> {
  static constexpr Field<3, 0> CurrentState{};
  static constexpr Bit<5> Faulty{};
  static constexpr Bit<9> Bit9{};
  static constexpr Bit<11> Bit11{};
  static constexpr Field<15, 12> ErrorCode{};
  static constexpr Field<19, 16> OperationMode{};
  static constexpr Bit<24> Bit24{};
  static constexpr u32 Running = 5;  // a current state

  static constexpr MeOperationMode ModeOf(u32 status) { return MeOperationMode{OperationMode.Get(status)}; }
};

// The DRAM that the ME wants for itself.
struct MeUmaRequest : Register<0x44> {
  static constexpr Field<6, 0> SizeMb{};
  static constexpr Bit<16> Valid{};
};

struct MeStatus2 : Register<0x48> {
  static constexpr Bit<4> SavedDataStale{};
  static constexpr Bit<7> WarmResetWanted{};
  static constexpr Bit<8> Valid{};
};

struct MeStatus4 : Register<0x64> {
  static constexpr Bit<9> Bit9{};
  static constexpr Bit<19> TpmReady{};
};

struct HeciInterruptDelivery : Register<0xA0, u8> {
  static constexpr Field<1, 0> Mode{};
};

// What a register of an absent function reads.
inline constexpr u32 MeAbsent = 0xFFFFFFFF;

}  // namespace vey
