// What the boot processor says about itself.
#pragma once

#include "base/field.h"

namespace vey {

// CPUID leaf 1 without the stepping.
inline constexpr u32 CpuSignature406E0 = 0x406E0;
inline constexpr u32 CpuSignature506E0 = 0x506E0;
inline constexpr u32 CpuSignature806E0 = 0x806E0;
inline constexpr u32 CpuSignature906E0 = 0x906E0;

// Follows from the signature and the host bridge's device id. Classes 0 and 2 are those of 0x406E0 and 0x806E0.
enum class CpuClass : u8 { Class0, Class1, Class2, Class3, Unknown };

struct CpuFeatureLeaf {
  static constexpr u32 Number = 1;
  static constexpr Field<3, 0> EaxStepping{};
  static constexpr u32 EaxSignatureMask = 0x0FFF0FF0;
  static constexpr Field<31, 24> EbxApicId{};
  static constexpr Bit<5> EcxVmx{};
  static constexpr Bit<6> EcxSmx{};
  static constexpr Bit<26> EdxSse2{};
};

struct MtrrCapabilities {
  static constexpr u32 Msr = 0xFE;
  static constexpr Field<7, 0> VariableCount{};
  static constexpr Bit<12> Prmrr{};
};

inline constexpr u32 PlatformInfoMsr = 0xCE;

u32 GetCpuSignature();
u32 GetCpuStepping();
CpuClass GetCpuClass();
u32 GetInitialApicId();

}  // namespace vey
