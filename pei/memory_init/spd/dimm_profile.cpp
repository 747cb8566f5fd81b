#include "pei/memory_init/spd/dimm_profile.h"

namespace vey::mem {
namespace {

// A DDR3 timebase is a fraction: of a nanosecond in two bytes, or of a picosecond in the nibbles of one.
struct Ddr3TimebaseBytes {
  u16 Medium;
  u16 Fine;
};
constexpr Ddr3TimebaseBytes StandardTimebase{10, 9};
constexpr Ddr3TimebaseBytes Xmp1Timebase{180, 184};
constexpr Ddr3TimebaseBytes Xmp2Timebase{182, 184};
constexpr Field<7, 4> FineDividend{};
constexpr Field<3, 0> FineDivisor{};
constexpr u8 XmpRevisionWithFineTimes = 0x13;

constexpr SpdBits Ddr4MediumTimebase{17, Field<3, 2>{}};
constexpr SpdBits Ddr4FineTimebase{17, Field<1, 0>{}};

constexpr SpdField ClBits{14, 20};
constexpr SpdField XmpClBits{188, 397};

constexpr SpdBits Ddr3Operable1350Mv{6, Bit<1>{}};
constexpr SpdBits Ddr3Operable1200Mv{6, Bit<2>{}};
constexpr SpdBits Ddr4Operable1200Mv{11, Bit<0>{}};
constexpr SpdField XmpVoltage{185, 393};

constexpr u32 DivideOrZero(u32 dividend, u32 divisor) { return divisor != 0 ? dividend / divisor : 0; }

// LPDDR3 has a bit for latencies 3, 6 and 8 to 11, and from 12 on for every pair.
constexpr u64 Lpddr3Cls(u32 spdBits) {
  constexpr u32 Defined = 0x155DFF;
  constexpr u32 Cl10And12 = 0x50;
  const u32 bits = (spdBits & Defined) | Cl10And12;
  u64 cls = u64{HasBit(bits, 0)} << 3 | u64{HasBit(bits, 1)} << 6;
  for (u32 cl = 8; cl <= 40; ++cl) cls |= u64{HasBit(bits, cl < 12 ? cl - 6 : cl / 2)} << cl;
  return cls;
}

// Whole volts, and a fraction that cannot carry into them.
constexpr u32 XmpMillivolts(u8 code, DdrTechnology technology) {
  const bool ddr3 = technology == DdrTechnology::Ddr3;
  const u32 volts = ddr3 ? Field<6, 5>{}.Get(code) : Bit<7>{}.Get(code);
  const u32 fraction = ddr3 ? Field<4, 0>{}.Get(code) * 50 : Field<6, 0>{}.Get(code) * 10;
  return std::clamp(volts * 1000 + std::min(fraction, 999u), 1000u, 2000u);
}

}  // namespace

u16 DimmProfile::ProfileOffset() const {
  if (profile_ != MemoryProfile::Xmp2) return 0;
  return spd_.HasDdr3Layout() ? XmpDdr3ProfileSize : XmpDdr4ProfileSize;
}

Timebase DimmProfile::ReadTimebase() const {
  if (!spd_.HasDdr3Layout()) {
    return {spd_.Get(Ddr4MediumTimebase) == 0 ? 125'000u : 0, spd_.Get(Ddr4FineTimebase) == 0 ? 1000u : 0};
  }
  const auto [medium, fine] = profile_ == MemoryProfile::Xmp1   ? Xmp1Timebase
                              : profile_ == MemoryProfile::Xmp2 ? Xmp2Timebase
                                                                : StandardTimebase;
  const bool hasFine = !IsXmp(profile_) || dimm_.XmpRevision == XmpRevisionWithFineTimes;
  return {DivideOrZero(spd_[medium] * 1'000'000, spd_[medium + 1]),
          hasFine ? DivideOrZero(FineDividend.Get(spd_[fine]) * 1000, FineDivisor.Get(spd_[fine])) : 0};
}

const SpdTime& DimmProfile::Choose(const SpdTimes& times) const {
  const bool ddr3Layout = spd_.HasDdr3Layout();
  if (const SpdTime& xmp = ddr3Layout ? times.XmpDdr3 : times.XmpDdr4; IsXmp(profile_) && xmp.IsGiven()) return xmp;
  if (dimm_.DdrType == DdrTechnology::Lpddr3) {
    // A fixed time holds in either layout.
    const SpdTime& lpddr3 = ddr3Layout && times.Lpddr3.FixedPs == 0 ? times.Lpddr3InDdr3Layout : times.Lpddr3;
    if (lpddr3.IsGiven()) return lpddr3;
  }
  return ddr3Layout ? times.Ddr3 : times.Ddr4;
}

u64 DimmProfile::Time(const SpdTimes& times) const {
  const SpdTime& time = Choose(times);
  if (time.Low == 0) return u64{time.FixedPs} * 1000;

  const auto byte = [&](u16 place) -> u8 { return place != 0 ? spd_[place + ProfileOffset()] : 0; };
  const i64 medium = time.HighBits.Get(byte(time.High)) << 8 | byte(time.Low);
  const i64 fine = static_cast<i8>(byte(time.Fine));
  return std::max<i64>(medium * timebase_.Mtb + fine * timebase_.Ftb, 0);
}

u64 DimmProfile::SupportedCls() const {
  const u16 place = spd_.PlaceOf(IsXmp(profile_) ? XmpClBits : ClBits) + ProfileOffset();
  const u32 bits = spd_.Word(place) | u32{spd_.Word(place + 2)} << 16;
  if (spd_.HasDdr3Layout()) return Field<18, 4>{}(bits);
  return dimm_.DdrType == DdrTechnology::Ddr4 ? Field<24, 7>{}(bits) : Lpddr3Cls(bits);
}

u32 DimmProfile::VddMv() const {
  if (IsXmp(profile_)) return XmpMillivolts(spd_[spd_.PlaceOf(XmpVoltage) + ProfileOffset()], dimm_.DdrType);
  if (spd_.HasDdr3Layout()) return spd_.Get(Ddr3Operable1200Mv) ? 1200 : spd_.Get(Ddr3Operable1350Mv) ? 1350 : 1500;
  return dimm_.DdrType == DdrTechnology::Ddr4 || spd_.Get(Ddr4Operable1200Mv) ? 1200 : 1500;
}

}  // namespace vey::mem
