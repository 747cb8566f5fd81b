// The bridge from PCI to the sideband. It may be hidden; whatever needs it here leaves it as it was found.
#pragma once

#include "pei/include/address_map.h"
#include "uefi/status.h"

namespace vey {

struct HpetDecode : Register<0x60, u8> {
  static constexpr Field<1, 0> AddressSelect{};
  static constexpr Bit<7> Enable{};
};
inline constexpr u32 HpetWindowSize = 4 * KiB;

struct HpetConfiguration : Register<0x10> {
  static constexpr Bit<0> Enable{};
};

// 0 to 7 and 0x13 are valid.
enum class SidebandOpcode : u32 { ConfigRead = 4, ConfigWrite = 5 };

constexpr u16 SidebandFid(u8 device, u8 function) { return device << 3 | function; }

struct SidebandMessage {
  static constexpr u8 NoResponse = 4;

  u8 Port;
  SidebandOpcode Opcode;
  u64 Offset;
  u16 Fid;
  u32 Data;     // sent by a write, filled by a read
  u8 Response;  // filled; 0 is success
};

// Returns whether it was visible already.
bool P2sbUnhide();

// A hidden bridge drops every configuration write but that to its hide register, so whatever programs it shows it
// first, and hides it again after, as an earlier phase may have wanted it.
class VisibleP2sb {
 public:
  VisibleP2sb() : wasVisible_(P2sbUnhide()) {}
  ~VisibleP2sb();
  VisibleP2sb(const VisibleP2sb&) = delete;
  VisibleP2sb& operator=(const VisibleP2sb&) = delete;

 private:
  bool wasVisible_;
};

// InvalidParameter for an unknown opcode; DeviceError when the bridge stays busy or the response is not 0.
Status P2sbSidebandMessage(SidebandMessage& message, u32 maxPolls = 0x0FFFFFFF);

u8 GetHpetAddressSelect();
u32 GetHpetMmioBase();

}  // namespace vey
