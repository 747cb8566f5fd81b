// Config blocks of the system agent.
#pragma once

#include "base/field.h"
#include "pei/include/config_block.h"

namespace vey {

struct MemInitSaveData;
struct PegEqualizationHob;

struct [[gnu::packed]] HostBridgePreMemConfig {
  static constexpr Guid Id = "4A525577-3469-4F11-99CF-FBCD5EF184E4"_guid;
  ConfigBlockHeader Header;
  std::array<u8, 4> SpdAddresses;  // by channel * 2 + DIMM; 0: the platform supplies the SPD image
  Pointer32<const MemInitSaveData> SavedData;
  u32 MchBar;
  u32 DmiBar;
  u32 PxpEpBar;
  u32 MmioBaseA;
  u32 GdxcBar;
  u32 TsegSize;  // bytes
  u32 EdramBar;
  u32 TsegHiddenSize;  // bytes of TSEG that are not reported as SMRAM
  u8 BoardType;
  u8 HobByte;  // handed on in SaDataHob, like HobWords
  u16 IgdSubsystemIdBits;
  std::array<u16, 2> HobWords;
  struct {
    u32 SkipPciScan : 1;
    u32 MemInitOption : 1;
    u32 MemInitAfterTxt : 1;
    u32 CheckDisplayRoms : 1;
  } Flags;
  u8 ThermalLock;  // becomes MemoryConfig's flag of this name
  std::array<u8, 3> Reserved81;
  u16 MmioSizeMb;  // 0: estimated from the PCI tree, and written back
  i16 MmioAdjustmentMb;
  u64 S3MemoryBase;
  u64 Reserved96;
  u32 S3MemoryLength;
  u32 RomWindowBase;  // where option ROMs are mapped to be read
  u32 RomWindowLimit;
};
static_assert(offsetof(HostBridgePreMemConfig, BoardType) == 68 && offsetof(HostBridgePreMemConfig, Flags) == 76 &&
              offsetof(HostBridgePreMemConfig, S3MemoryBase) == 0x58 &&
              offsetof(HostBridgePreMemConfig, S3MemoryLength) == 0x68 && sizeof(HostBridgePreMemConfig) == 116);

struct [[gnu::packed]] GraphicsPreMemConfig {
  static constexpr Guid Id = "0319C56B-C43A-42F1-80BE-CA5BD1D5C928"_guid;
  ConfigBlockHeader Header;
  struct {
    u32 PrimaryDisplay : 3;  // 0: integrated graphics
    u32 IgdMode : 2;         // 0 off, 1 on, 2 and 3 on unless an external display is primary
    u32 StolenSizeCode : 8;
    u32 MmioOption : 1;
    u32 Aperture : 7;
  } Flags;
  u32 GttMmAdr;  // temporary; 0 leaves integrated graphics alone
  u16 GttSizeCode;
  u16 Reserved38;
  u32 GmAdr;  // temporary
};
static_assert(offsetof(GraphicsPreMemConfig, GttSizeCode) == 36 && offsetof(GraphicsPreMemConfig, GmAdr) == 40);

// Transmitter presets (0 to 9) of both ends of a link, and receiver hints (0 to 6), by physical lane.
template <usize Lanes>
struct [[gnu::packed]] LanePresets {
  std::array<u8, Lanes> Root;
  std::array<u8, Lanes> Endpoint;
  std::array<u8, Lanes> Hint;
};

// Speeds are 1 to 3 for Gen1 to Gen3, and 0 for no limit.
struct [[gnu::packed]] SaPcieConfig {
  static constexpr Guid Id = "81BAF3C9-F295-4572-8B21-793FA31BA5DB"_guid;

  // The fields of PegPorts and of PegSettings, indexed by port.
  static constexpr FieldArray<1, 0> PortEnable{};
  static constexpr FieldArray<7, 6> PortMaxSpeed{};
  static constexpr FieldArray<2, 0> PortWidthLimit{};  // 1 to 4: x1, x2, x4, x8
  static constexpr FieldArray<9, 9> PortLanePowerDown{};
  static constexpr FieldArray<13, 12> PortHardwareEq{};
  static constexpr FieldArray<20, 18> PortEqMode{};

  ConfigBlockHeader Header;
  struct {
    u32 DmiVc1 : 1;
    u32 DmiVcm : 1;
    u32 DmiMaxSpeed : 2;
    u32 DmiEqPhase : 2;
    u32 DmiEqMode : 3;
    u32 DmiApplyPresets : 1;
    u32 PegPorts : 12;
    u32 : 10;

    u32 PegSettings : 27;
    u32 PegApplyPresets : 1;
    u32 PegForceSearch : 1;
    u32 PegSearchPresets : 3;  // 1: all nine; else the first four

    u32 PegOffsetCheck : 2;
    u32 : 1;
    u32 PegLaneSelect : 1;
    u32 PegSelectedLane : 4;
    u32 : 4;
    u32 PegLaneSelect444 : 1;
    u32 PegClearHsioBit : 1;
    u32 PegAfeOption : 1;
  } Flags;
  LanePresets<4> DmiPresets;
  std::array<u8, 2> DmiAnalog;  // by lane pair, like PegAnalog
  LanePresets<16> PegPresets;
  std::array<u8, 8> PegAnalog;
  u16 SearchDwellUs;
  Pointer32<const PegEqualizationHob> SavedEqualization;
  u16 SearchErrorThreshold;
  u16 OffsetCheckDwellUs;
  u16 OffsetCheckErrorThreshold;
  std::array<u8, 3> Reserved122;
  u8 DmiLinkControl2Option;  // bit 0 goes to bit 6 of DMI link control 2
  u16 Reserved126;
  u32 EndpointResetPad;
  u32 Reserved132;
  u8 EndpointResetLevel;  // bit 0 asserts the reset
  std::array<u8, 3> Reserved137;
  u8 EndpointResetAllowed;
  std::array<u8, 3> Reserved141;
};
static_assert(offsetof(SaPcieConfig, DmiPresets) == 40 && offsetof(SaPcieConfig, PegPresets) == 54 &&
              offsetof(SaPcieConfig, SavedEqualization) == 112 &&
              offsetof(SaPcieConfig, DmiLinkControl2Option) == 125 && offsetof(SaPcieConfig, EndpointResetPad) == 128 &&
              offsetof(SaPcieConfig, EndpointResetAllowed) == 140);

// Not driven here: handed on in SaDataHob for later phases.
struct [[gnu::packed]] PegGpioConfig {
  static constexpr Guid Id = "C7956998-C065-46C4-8E2F-582B67EBBE2F"_guid;
  struct [[gnu::packed]] Pad {
    u8 Byte0;
    u8 Byte1;
    u16 Reserved;
    u32 Number;
  };
  struct [[gnu::packed]] Port {
    static constexpr u8 PadsGiven = 1;
    Pad Pad1;
    Pad Pad2;
    u32 Pad3Number;
    u8 Mode;
    std::array<u8, 3> Reserved;
  };
  ConfigBlockHeader Header;
  std::array<Port, 3> Ports;
  std::array<u8, 2> Port0Settings;
  std::array<u8, 3> PortSettings;
  std::array<u8, 3> Reserved105;
};
static_assert(offsetof(PegGpioConfig, Port0Settings) == 100);

}  // namespace vey
