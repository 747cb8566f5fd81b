// What silicon init leaves for memory init and for later phases.
#pragma once

#include <array>

#include "uefi/guid.h"

namespace vey {

struct [[gnu::packed]] ChipsetInitVersionHob {
  static constexpr Guid Id = "C1392859-1F65-446E-B3F5-8435FCC7D1C4"_guid;
  u8 Revision;
  std::array<u8, 3> Reserved;
  u16 MeVersion;
  u16 TableVersion;
};
static_assert(sizeof(ChipsetInitVersionHob) == 8);

// Its data are the SmbusDeviceMapEntry records.
struct SmbusArpMapHob {
  static constexpr Guid Id = "707BE83E-0BF6-40A5-BE64-34C03AA0B8E2"_guid;
};

struct PttHandshakeHob {
  static constexpr Guid Id = "1E94F097-5ACD-4089-B2E3-B9A5C879A70C"_guid;
  u32 Value;
  u32 Reserved4;
  u32 LocalityState;
  u32 Reserved12;
};

struct ApicBistHob {
  static constexpr Guid Id = "BE644001-E7D4-48B1-B096-8BA047BC7AE7"_guid;
  u32 ApicId;
  u32 Bist;
};

struct SaStatusHob {
  static constexpr Guid Id = "E07D0BDA-BF90-46A9-B00E-B2C44A0ED6D0"_guid;
  u32 TsegHiddenSize;
  u8 PegLinkWasReset;       // the preset search had to reset an endpoint
  u8 LegacyOnlyDisplayRom;  // a display controller has no UEFI driver
  u16 Reserved;
};
static_assert(sizeof(SaStatusHob) == 8);

struct [[gnu::packed]] SaMemoryReservation {
  enum class Placement : u8 { Top = 1, Bottom = 2 };
  Placement Kind;
  u8 SizeMb;
  u32 Base;  // filled by memory init
  u16 Reserved;
};

struct [[gnu::packed]] SaDataHob {
  static constexpr Guid Id = "762FA2E6-EA3B-41C8-8C52-63766D7039E0"_guid;
  struct [[gnu::packed]] Pad {
    u8 Byte0;
    u32 Number;
    u8 Byte1;
  };
  struct [[gnu::packed]] PegPort {
    u8 Mode;
    Pad Pad1;
    Pad Pad2;
    u32 Pad3Number;
  };
  std::array<SaMemoryReservation, 2> Reservations;
  u8 Reserved16;
  u32 HobByte;
  std::array<u8, 2> Port0Settings;
  std::array<PegPort, 3> Ports;
  std::array<u16, 2> HobWords;
  std::array<u8, 3> PortSettings;
  std::array<u8, 15> Reserved81;
  std::array<u8, 3> LanePowerDown;  // 0xFF where the policy asks for it
  std::array<u8, 3> Reserved99;
};
static_assert(offsetof(SaDataHob, Ports) == 23 && offsetof(SaDataHob, HobWords) == 74 && sizeof(SaDataHob) == 102);

// The platform keeps it and hands it back on the next boot.
struct [[gnu::packed]] PegEqualizationHob {
  static constexpr Guid Id = "440AB2E5-A3EA-466F-8496-DFB13B752995"_guid;
  std::array<u32, 3> EndpointIds;  // by port; all ones for none
  std::array<u8, 16> Presets;      // by physical lane
  u8 PresetSearchUsed;
  u8 PortsWithoutLink;
  u16 Reserved;
};
static_assert(sizeof(PegEqualizationHob) == 32);

// The V fields come from TxtPreMemConfig.
struct [[gnu::packed]] TxtInfoHob {
  static constexpr Guid Id = "2986883F-88E0-48D0-4B82-20C26948DDAC"_guid;
  u64 V0;
  u64 V1;
  u64 DprBase;  // V2 until the end of PEI
  u64 DprSize;
  u64 BiosAcmBase;
  u64 BiosAcmSize;  // V5 until the ACM has been read
  std::array<u8, 16> Reserved48;
  u64 V6;
  u64 V4;
  u64 V3;
  struct {
    u64 : 2;
    u64 PrerequisiteAbsent : 1;
  } State;
  u64 ApStartupCode;
  std::array<u8, 32> Reserved104;
  u16 AcpiBase;
  struct {
    u16 ChipsetCapable : 1;
    u16 TxtEnabled : 1;
    u16 TxtOption : 1;
    u16 AlwaysAcmCheck : 1;
    u16 ProcessorCapable : 1;
  } Flags;
};
static_assert(offsetof(TxtInfoHob, State) == 88 && offsetof(TxtInfoHob, AcpiBase) == 136 && sizeof(TxtInfoHob) == 140);

}  // namespace vey
