// Config blocks of the PCH and the ME.
#pragma once

#include "pei/include/config_block.h"

namespace vey {

struct [[gnu::packed]] MePreMemConfig {
  static constexpr Guid Id = "67ED113B-D4AB-43F5-9C3C-354415AA475C"_guid;
  ConfigBlockHeader Header;
  struct {
    u32 HeciTimeouts : 1;
    u32 DramInitDoneStatus : 8;  // when nonzero, this minus 1 replaces the status of DRAM-init-done
    u32 SkipStatus2Wait : 1;
    u32 SendDramInitDone : 1;
    u32 SingleHeciTry : 1;
    u32 SkipMessageFilter : 1;
    u32 : 1;
    u32 KeepHeci2 : 1;
    u32 KeepKt : 1;
    u32 KeepIder : 1;
  } Flags;
  u32 Heci1Base;  // the three bases are temporary
  u32 Heci2Base;
  u32 Heci3Base;
};
static_assert(offsetof(MePreMemConfig, Heci1Base) == 32 && sizeof(MePreMemConfig) == 44);

struct [[gnu::packed]] SmbusConfig {
  static constexpr Guid Id = "77A6E62C-716B-4386-9E9C-23A02E137B3A"_guid;
  ConfigBlockHeader Header;
  struct {
    u32 : 1;
    u32 ArpEnable : 1;  // and host notifications
    u32 : 1;
    u32 HostConfigBit4 : 1;
  } Flags;
  u16 IoBase;
  u8 Reserved34;
  u8 ReservedAddressCount;
  std::array<u8, 128> ReservedAddresses;  // address << 1
};
static_assert(offsetof(SmbusConfig, ReservedAddresses) == 36);

struct [[gnu::packed]] PchGeneralPreMemConfig {
  static constexpr Guid Id = "C65F62FA-52B9-4837-86EB-1AFBD4ADBB3E"_guid;
  ConfigBlockHeader Header;
  u16 AcpiBase;
  u16 Reserved30;
  struct {
    u32 DmiOption : 1;  // bit 3 of DMI byte 0x274D
  } Flags;
};
static_assert(offsetof(PchGeneralPreMemConfig, Flags) == 32);

struct [[gnu::packed]] WatchdogConfig {
  static constexpr Guid Id = "FBCE08CC-60F2-4BDF-B788-09BB8165522B"_guid;
  ConfigBlockHeader Header;
  u32 StopWatchdog : 1;
  u32 : 31;
};

struct [[gnu::packed]] PcieRootPortPreMemConfig {
  static constexpr Guid Id = "8377AB38-F8B0-476A-9CA1-68EA7857D82A"_guid;
  ConfigBlockHeader Header;
  u32 EnabledPorts;  // a bit per root port
};

struct [[gnu::packed]] DebugInterfaceConfig {
  static constexpr Guid Id = "AB4AF366-2250-40C3-92DB-3661C6713C5A"_guid;
  ConfigBlockHeader Header;
  u32 Enable : 1;
  u32 : 31;
};

struct [[gnu::packed]] HpetIoApicConfig {
  static constexpr Guid Id = "7C75C0F1-A20F-42EB-83DE-E858AB81C5DC"_guid;
  ConfigBlockHeader Header;
  struct {
    u32 HpetEnable : 1;
    u32 RequesterValid : 1;  // Bus, Device and Function
    u32 : 6;
    u32 Bus : 8;
    u32 Device : 5;
    u32 Function : 3;
  } Flags;
  u32 HpetBase;  // 0: 0xFED00000
};
static_assert(offsetof(HpetIoApicConfig, HpetBase) == 32);

struct [[gnu::packed]] Port80DecodeConfig {
  static constexpr Guid Id = "A6E6032F-1E58-407E-9AB8-C630C6C4118E"_guid;
  ConfigBlockHeader Header;
  u32 KeepLpcDecode : 1;
  u32 : 31;
};

struct [[gnu::packed]] ChipsetInitConfig {
  static constexpr Guid Id = "BC9E5787-3DDB-4916-8CCC-82B80943E2F0"_guid;
  ConfigBlockHeader Header;
  u32 CompareWithMe : 1;
  u32 : 31;
};

// Up to four lane settings of seven bits each: an enable bit, then a 6-bit value.
struct [[gnu::packed]] HsioTuningWord {
  u32 Bits;

  constexpr bool IsEnabled(unsigned setting) const { return Bits >> 7 * setting & 1; }
  constexpr u32 Value(unsigned setting) const { return Bits >> (7 * setting + 1) & 0x3F; }
};

struct [[gnu::packed]] HsioSataConfig {
  static constexpr Guid Id = "732260D0-A5C1-4119-AA0C-93DCAC670A31"_guid;
  ConfigBlockHeader Header;
  std::array<std::array<HsioTuningWord, 3>, 8> Ports;
};
static_assert(sizeof(HsioSataConfig) == 124);

struct [[gnu::packed]] HsioPcieConfig {
  static constexpr Guid Id = "E8FB0C12-0DA1-4A20-B336-FB75938CE014"_guid;
  static constexpr u8 KeepAnalogValue = 255;
  ConfigBlockHeader Header;
  std::array<std::array<HsioTuningWord, 2>, 24> Ports;
  u8 AnalogIndex;
  std::array<u8, 3> Reserved221;
};
static_assert(offsetof(HsioPcieConfig, AnalogIndex) == 220);

}  // namespace vey
