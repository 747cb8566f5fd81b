// The analog side of a link. Lanes come in bundles of two, and some registers serve a whole bundle.
#pragma once

#include "base/register.h"

namespace vey {

inline constexpr u8 LanesPerBundle = 2;
inline constexpr u32 BundleStride = 0x20;
inline constexpr u32 LaneStride = 0x10;

constexpr MmioBlock BundleOf(MmioBlock link, u32 bundle) { return link.At(bundle * BundleStride); }
constexpr MmioBlock LaneOf(MmioBlock link, u32 lane) { return link.At(lane * LaneStride); }

struct CoefficientPort : Register<0x384> {
  static constexpr Field<5, 0> Post{};
  static constexpr Field<11, 6> Pre{};
  static constexpr Field<11, 6> FullSwing{};  // in the answer to AskFullSwing
  static constexpr Field<17, 12> Cursor{};
  static constexpr Bit<18> Valid{};
  static constexpr Field<22, 19> Lane{};
  static constexpr Field<25, 23> Command{};
  static constexpr u32 AskFullSwing = 0b101;

  static constexpr u32 Load(u8 lane, u8 pre, u8 cursor, u8 post) {
    return Lane(lane) | Valid(true) | Cursor(cursor) | Pre(pre) | Post(post);
  }
};

// --- Of a bundle

struct MarginSettingAC : Register<0x900> {
  static constexpr Field<17, 10> A{};
  static constexpr Bit<28> C{};
};

struct MarginSettingB : Register<0x90C> {
  static constexpr Field<16, 11> B{};
};

struct BundleTuning : Register<0x910> {
  static constexpr Field<9, 6> PolicyValue{};
};

// Reaches the registers inside the bundle's two receivers.
struct AnalogPort : Register<0x914> {
  static constexpr Field<14, 1> Data{};
  static constexpr Bit<15> ReadBack{};
  static constexpr FieldArray<19, 19> LaneSelect{};  // by the lane's place in the bundle
  static constexpr Field<26, 21> Index{};
  static constexpr Field<31, 27> Command{};
  static constexpr u32 ReadCommand = 0b01101, WriteCommand = 0b01110;
};

struct BundleOptions : Register<0x918> {
  static constexpr Field<3, 2> ClearedForTraining{};
};

struct BundlePower : Register<0x91C> {
  static constexpr Bit<31> Off{};
};

struct BundleOverride : Register<0xE04> {
  static constexpr Bit<17> Enable{};
};

// --- Of a lane

struct LaneControl : Register<0xA00> {
  static constexpr Bit<9> Deselected{};
  static constexpr Bit<10> MarginEnable{};
};

}  // namespace vey
