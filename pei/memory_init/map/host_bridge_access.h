// The host bridge's configuration registers, as memory init reaches them: through the platform, a dword at a time.
#pragma once

#include "pei/include/host_bridge.h"
#include "pei/memory_init/context.h"

namespace vey::mem {

// A range register of one dword, or the low half of one of two. It holds an address, in whole megabytes.
template <u32 Offset>
struct RangeRegister : Register<Offset> {
  static constexpr Bit<0> Lock{};
  static constexpr Field<38, 20> Megabytes{};
};
struct MeSegmentBase : RangeRegister<0x70> {};
struct RemapBase : RangeRegister<0x90> {};
struct RemapLimit : RangeRegister<0x98> {};
struct TopOfMemory : RangeRegister<0xA0> {};
struct TopOfUpperDram : RangeRegister<0xA8> {};
struct StolenDataBase : RangeRegister<0xB0> {};
struct StolenGttBase : RangeRegister<0xB4> {};
struct TsegBase : RangeRegister<0xB8> {};
struct TopOfLowDram : RangeRegister<0xBC> {};

// The address that a range register of two dwords holds, read low half first.
template <typename R>
u64 ReadRangeAddress(MmioBlock bridge) {
  const u32 low = bridge.Read<R>();
  return (u64{bridge.Read<u32>(R::Offset + sizeof(low))} << 32 | low) & R::Megabytes.Mask;
}

struct DmaProtectedRange : Register<0x5C> {
  static constexpr Bit<0> Lock{};
  static constexpr Bit<2> Enable{};
  static constexpr Field<11, 4> SizeMb{};
};

struct MeSegmentMask : Register<0x78> {
  static constexpr Bit<10> Lock{};
  static constexpr Bit<11> Enable{};
  static constexpr Field<38, 20> Megabytes{};
};

class HostBridgeAccess {
 public:
  explicit HostBridgeAccess(const MemInitContext& context) : context_(context) {}

  template <typename R>
  u32 Read() const {
    return context_.Host().HostMmioRead32(AddressOf(R::Offset));
  }
  template <typename R>
  void Write(u32 value) const {
    context_.Host().HostMmioWrite32(AddressOf(R::Offset), value);
  }
  template <typename R>
  void WriteBothHalves(u64 value) const {
    Write<R>(static_cast<u32>(value));
    Write<Register<R::Offset + 4>>(value >> 32);
  }
  template <typename R>
  void Update(FieldValues<u32> fields) const {
    Write<R>(With(Read<R>(), fields));
  }

 private:
  u32 AddressOf(u8 offset) const {
    return context_.Inputs.PciExpressBase + context_.Host().HostGetPciExpressOffset(0, 0, 0, offset);
  }

  const MemInitContext& context_;
};

}  // namespace vey::mem
