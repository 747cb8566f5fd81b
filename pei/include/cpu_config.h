// Config blocks of the processor: straps, overclocking, security and TXT.
#pragma once

#include "pei/include/config_block.h"

namespace vey {

struct [[gnu::packed]] CpuPreMemConfig {
  static constexpr Guid Id = "A6FBF224-1BF6-4B24-8379-CC4E406F2246"_guid;
  ConfigBlockHeader Header;
  struct {
    u32 Multithreading : 1;  // cleared when the processor has one thread per core
    u32 FlexRatioOverride : 1;
    u32 StrapBit12 : 2;  // nonzero sets it
    u32 ActiveCores : 3;
    u32 PmcEcField : 2;  // PWRM + 0xEC bits 1:0
    u32 StrapBit13 : 1;
    u32 Bist : 1;
    u32 VmxOutsideSmx : 1;
    u32 SendMailbox36 : 1;
    u32 SendMailbox24 : 1;
  } Flags;
  u8 FlexRatio;
  std::array<u8, 3> Reserved33;
};
static_assert(offsetof(CpuPreMemConfig, FlexRatio) == 32);

struct [[gnu::packed]] CpuOverclockConfig {
  static constexpr Guid Id = "B8F29B80-6DE3-42FF-AECD-59D9980C097B"_guid;
  ConfigBlockHeader Header;
  struct {
    u32 Enable : 1;
    u32 : 1;
    u32 CoreVoltageMode : 1;
    u32 Domain0Limit : 6;
    u32 Command1BFirst : 5;
    u32 Command15Bit2 : 1;
    u32 Command1BSecond : 5;
    u32 Command19Bit1Clear : 1;
  } Flags;
  u8 CoreMaxRatio;
  u8 Reserved33;
  u16 CoreMode1TargetMv;
  u16 CoreMode0TargetMv;
  i16 CoreOffsetMv;
  u8 RingMaxRatio;  // 0 keeps the processor's, as for RingMinRatio
  u8 RingMinRatio;
  u16 Reserved42;
  struct {
    u32 Domain1 : 6;
    u32 Domain2 : 6;
    u32 Domain4 : 6;
    u32 Domain6 : 6;
  } Limits;
};
static_assert(offsetof(CpuOverclockConfig, CoreOffsetMv) == 38 && offsetof(CpuOverclockConfig, Limits) == 44);

struct [[gnu::packed]] SaOverclockConfig {
  static constexpr Guid Id = "09ECC29D-DBBE-49FB-A649-4BF640E2EBD6"_guid;
  struct [[gnu::packed]] Voltage {
    i16 OffsetMv;
    u16 Mode1TargetMv;
    u16 Mode0TargetMv;
  };
  ConfigBlockHeader Header;
  struct {
    u32 Enable : 1;
    u32 Domain1VoltageMode : 1;
    u32 Domain3VoltageMode : 1;
    u32 PcodeOption : 1;  // the value of pcode commands 0x0B and 0x0A
  } Flags;
  u8 Domain1MaxRatio;
  u8 Reserved33;
  Voltage Domain1;
  Voltage Domain3;
  i16 Domain4OffsetMv;
  u8 Reserved48;
  u8 Domain3MaxRatio;
  u16 Reserved50;
};
static_assert(offsetof(SaOverclockConfig, Domain3) == 40 && offsetof(SaOverclockConfig, Domain3MaxRatio) == 49);

struct [[gnu::packed]] CpuSecurityPreMemConfig {
  static constexpr Guid Id = "371D96B3-4B33-4E6D-AC1E-F2BF6584F1FE"_guid;
  ConfigBlockHeader Header;
  u32 PrmrrSize;  // bytes
  u16 SecondReservationKb;
  u16 Reserved34;
  struct {
    u32 SecondReservation : 1;
    u32 : 1;
    u32 TxtEnable : 1;
    u32 SecondReservationEmpty : 1;
    u32 : 3;
    u32 TxtOption : 1;       // handed on in TxtInfoHob
    u32 AlwaysAcmCheck : 1;  // the ACM check may launch without an error code
  } Flags;
};
static_assert(offsetof(CpuSecurityPreMemConfig, Flags) == 36);

// V0 to V6 are handed on in TxtInfoHob, unread.
struct [[gnu::packed]] TxtPreMemConfig {
  static constexpr Guid Id = "4DEBE24D-53C9-4777-AF28-0F21D92835E5"_guid;
  ConfigBlockHeader Header;
  u32 V0;
  u32 V1;
  u32 DprSize;  // bytes
  u64 V2;
  u64 V3;
  u64 V4;
  u64 ApStartupCode;
  u64 BiosAcmBase;
  u32 V5;
  u32 V6;
};
static_assert(offsetof(TxtPreMemConfig, ApStartupCode) == 64 && offsetof(TxtPreMemConfig, V6) == 84);

}  // namespace vey
