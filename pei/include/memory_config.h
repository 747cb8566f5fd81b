// The config block with the options of memory init.
#pragma once

#include "pei/include/config_block.h"
#include "pei/include/memory_types.h"

namespace vey {

struct TrainingEnables {
  u32 EarlyCommand : 1;
  u32 SenseAmpOffset : 1;
  u32 ReadVrefSweepMpr : 1;
  u32 ReadMpr : 1;
  u32 ReceiveEnable : 1;
  u32 WriteLeveling : 1;
  u32 WriteVrefSweep : 1;
  u32 ReadVrefSweep : 1;
  u32 WriteTiming1D : 1;
  u32 WriteVref1D : 1;
  u32 ReadTiming1D : 1;
  u32 DramTermination : 1;
  u32 DramDriveStrength : 1;
  u32 TxEqDrive : 1;
  u32 WriteDriveOffset : 1;
  u32 RxCompOffset : 1;
  u32 RxEqualization : 1;
  u32 RxByteSettings : 1;
  u32 WriteTiming2D : 1;
  u32 ReadTiming2D : 1;
  u32 WriteVref3Point : 1;
  u32 PerBitDeskew : 1;
  u32 CommandVref : 1;
  u32 LateCommand : 1;
  u32 RoundTrip : 1;
  u32 Turnaround : 1;
  u32 RankMarginReport : 1;
  u32 Step52 : 1;
  u32 MemoryTest : 1;
  u32 ReceiveEnableRecenter : 1;
  u32 MarginCheck : 1;
  u32 DriveHalves : 1;
};

// A flag whose purpose is not known is named for the register bit that it sets.
struct MemoryFlags {
  u32 : 1;
  u32 EccRequested : 1;  // bit 1
  u32 Remap : 1;         // bit 2: reclaim the DRAM under the MMIO hole
  u32 Scramble : 1;      // bit 3
  u32 OddRatio : 1;      // bit 4
  u32 : 1;
  u32 FastBootAllowed : 1;            // bit 6
  u32 AlternateLaneOrder : 1;         // bit 7
  u32 RankInterleave : 1;             // bit 8
  u32 EnhancedInterleave : 1;         // bit 9
  u32 IoOptionBits : 1;               // bit 10
  u32 KeepSchedulerBit23 : 1;         // bit 11
  u32 StackedChannels : 1;            // bit 12
  u32 ChannelHash : 1;                // bit 13
  u32 ThermalControlBit4 : 1;         // bit 14
  u32 ThermalControlBit1 : 1;         // bit 15
  u32 ThermalControlBit0 : 1;         // bit 16
  u32 ThermalControlBit6 : 1;         // bit 17
  u32 LpddrThermalControlBit6 : 1;    // bit 18
  u32 ThermalLock : 1;                // bit 19
  u32 UserEnergyValues : 1;           // bit 20
  u32 PowerLimitBit31 : 1;            // bit 21
  u32 PowerLimitHighEnable : 1;       // bit 22
  u32 PowerLimitLowEnable : 1;        // bit 23
  u32 PmControlBit16 : 1;             // bit 24
  u32 LpddrChannelThermalEnable : 1;  // bit 25
  u32 ChannelThermalEnable : 1;       // bit 26
  u32 AutoSelfRefresh : 1;            // bit 27
  u32 ExtendedTemperature : 1;        // bit 28
  u32 : 1;
  u32 OneDimmPerChannel : 1;  // bit 30
  u32 SingleRank : 1;         // bit 31
};

struct MemoryFlags2 {
  u32 ActivateCountMitigation : 1;  // bit 0
  u32 : 1;
  u32 LaneBit16 : 1;              // bit 2: of byte-lane register 0x8C
  u32 StopOnTrainingFailure : 1;  // bit 3
  u32 : 1;
  u32 ClearThermalControlBit7 : 1;  // bit 5
  u32 WriteLatencySetB : 1;         // bit 6
  u32 : 2;
  u32 Rank1UsesClock0 : 1;  // bit 9
  u32 ZqPerRank : 1;        // bit 10
};

enum class DimmDisable : u8 { None, Slot0, Slot1, Channel };
enum class TwoPassMode : u8 { Off, FirstOnly, SecondOnly, Both };

struct [[gnu::packed]] MemoryThermalOptions {
  using DimmPair = std::array<u8, 2>;
  struct [[gnu::packed]] LimitWindow {
    u8 X;  // 2 bits
    u8 Y;  // 5 bits
  };
  LimitWindow HighWindow;  // of register 0x58E4
  LimitWindow LowWindow;   // of register 0x58E0
  u16 HighLimit;
  u16 LowLimit;
  std::array<u16, 8> Thresholds;                         // registers 0x5890 to 0x589C and 0x58D0 to 0x58DC
  std::array<std::array<DimmPair, 2>, 5> EnergyWeights;  // registers 0x4260 to 0x4270, by channel
  u16 PmControl;
  u8 Reserved134;
  u8 ChannelThermal;
  u8 LpddrChannelThermal;
  u8 EnergyScale;
  u8 Channel1Thermal;
  u8 Channel0Thermal;
};
static_assert(sizeof(MemoryThermalOptions) == 52);

struct [[gnu::packed]] MemoryConfig {
  static constexpr Guid Id = "26CF084C-C9DB-41BB-92C6-D197B8A1E4BF"_guid;
  ConfigBlockHeader Header;
  u8 PoolSizeSelect;
  MemoryProfile Profile;
  u16 UserCl, UserTrcdTrp, UserTras, UserTwr, UserTrfc, UserTrrd, UserTwtr, UserTrtp, UserTfaw, UserCwl, UserTrefi;
  u16 UserVdd;  // mV
  u8 UserNMode;
  u8 LockMemoryMap;
  u32 Reserved56;
  vey::TrainingEnables TrainingEnables;
  MemoryFlags Flags;
  MemoryFlags2 Flags2;
  u32 BclkHz;
  u16 DdrFreqLimit;  // MT/s; 0: none
  u8 RefClkSelect;   // 0: 133 MHz, 1: 100 MHz
  u8 RatioSelect;    // 0: automatic
  u8 GdxcEnable;
  u8 GdxcUnitsB;  // of 8 MB, like GdxcUnitsA
  u8 GdxcUnitsA;
  u8 HashBit;
  u16 HashMask;
  std::array<vey::DimmDisable, 2> DimmDisable;
  MemoryThermalOptions Thermal;
  u8 PowerDownMode;
  u8 PowerDownIdleTime;
  u8 LpddrChipSelectMap;  // a nibble per channel
  u8 AddressListCount;    // above 4: that many minus 4 random addresses
  std::array<u64, 4> AddressList;
  u16 IndexPort;  // of PCI configuration space, like DataPort
  u16 DataPort;
  u8 LpddrReceiveOption;
  u8 CommandVrefOption;  // DDR4 only; nonzero: each channel has its own command Vref
  u16 SafeDataRate;
  std::array<u8, 6> Reserved184;
  std::array<u16, 2> DimmPowerFactors;
  u8 DimmPowerLimitEnable;
  u8 MitigationOption;
  u8 MitigationSetting;  // 4 bits
  vey::TwoPassMode TwoPassMode;
  std::array<u8, 12> Reserved198;
  u8 ResetOnFastTestFailure;
  u8 DimmQuirkOption;
  std::array<u8, 4> MailboxSettings;  // 3 bits each
  u32 VddSettleTimeUs;
  u8 CommandRateOption;
  u8 ThermalControlMode;  // 2 bits
  struct {
    u8 Compatible : 1;  // legacy SMRAM is seen at 0xA0000
    u8 High : 1;        // or else at 0xFEDA0000
  } LegacySmram;
  u8 Reserved223;
  struct {
    u8 CommandSlew : 1;
    u8 CommandDrive : 1;
    u8 CommandPiNormalize : 1;
    u8 TxEqDriveGuarded : 1;
  } FeatureBits;
  std::array<u8, 3> Reserved225;
};
static_assert(offsetof(MemoryConfig, UserVdd) == 52 && offsetof(MemoryConfig, TrainingEnables) == 60 &&
              offsetof(MemoryConfig, BclkHz) == 72 && offsetof(MemoryConfig, Thermal) == 88 &&
              offsetof(MemoryConfig, AddressList) == 144 && offsetof(MemoryConfig, DimmPowerFactors) == 190 &&
              offsetof(MemoryConfig, ResetOnFastTestFailure) == 210 && offsetof(MemoryConfig, FeatureBits) == 224 &&
              sizeof(MemoryConfig) == 228);

}  // namespace vey
