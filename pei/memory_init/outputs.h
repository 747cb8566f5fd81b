// Everything that the steps produce. Cleared between passes and on a restart.
#pragma once

#include "pei/memory_init/margins.h"

namespace vey::mem {

// In MB unless the name says otherwise.
struct MemoryMapRecord {
  u32 Tom;    // DRAM without the ME's share
  u32 Tolud;  // top of low usable DRAM
  u32 Bdsm;   // base of graphics data stolen memory
  u32 Bgsm;   // base of the GTT
  u32 GgcValue;
  u32 TsegBase;
  bool RemapEnabled;
  u32 RemapBase, RemapLimit;
  u32 Touud;  // top of upper usable DRAM
  u32 TotalMemory;
  u32 MeSegBase;
  u32 MeUmaSize;
  u32 GdxcBaseA, GdxcSizeA, GdxcBaseB, GdxcSizeB;
  u32 DprSize;
  u32 MeUmaBase;
  u32 PrmrrBase;
  u32 LowDramTopBytes;
};

// In fs.
struct Timebase {
  u32 Mtb;
  u32 Ftb;
};

// A 4-bit setting of one DQ bit, between the two margins that the margin report found for it.
struct BitSetting {
  u8 FirstReport;
  u8 Value;
  u8 LastReport;
};

template <typename T>
using PerRankAndByte = PerRank<PerByte<T>>;

// The phase interpolators of a command group, one for each half of its signals.
using CommandPis = std::array<u32, 2>;

struct ChannelOutput {
  Presence Status;
  bool IsSmallChannel;
  PerProfile<TimingSet> Timings;
  u32 PresentDimms;
  u32 ChannelSize;  // MB
  PerDimm<PerProfile<Timebase>> Timebases;

  // Trained values. A register is always rebuilt whole from these copies.
  PerRankAndByte<i16> ReceiveEnable;
  PerRankAndByte<u8> RxDqsP;
  PerRankAndByte<u8> RxDqsN;
  PerRankAndByte<u8> RxEq;
  PerByte<i8> RxVref;
  PerRankAndByte<i16> TxDq;
  PerRankAndByte<i16> TxDqs;
  PerRankAndByte<u8> TxEq;
  PerByte<u32> MarginOffsets;  // lane register 0x7C
  PerByte<u32> CompOffsets;    // lane register 0x68
  PerRankAndByte<PerBit<BitSetting>> RxBitDeskew;
  PerRankAndByte<PerBit<BitSetting>> TxBitDeskew;
  PerRankAndByte<PerBit<BitSetting>> RxBitOffset;
  PerRankAndByte<PerBit<BitSetting>> TxBitVref;
  PerRank<u8> ClockPi;     // 0x180C
  CommandPis Command1Pi;   // 0x1408
  CommandPis Command2Pi;   // 0x1A08
  CommandPis Command3Pi;   // 0x1208
  PerRank<u8> ControlPi;   // 0x1C18
  PerRank<u8> ControlPi2;  // 0x1218
  PerRank<u8> IoLatency;
  PerRank<u8> RoundTrip;
  u32 IoLatencyOffset;

  // Margins in whole steps.
  PerRank<std::array<u8, 4>> CmdMarginReport;
  PerRank<PerSide<u8>> RcvEnMarginReport;
  PerRank<PerSide<u8>> WriteDqDqsMarginReport;

  u8 ValidRankMask;
  u8 CommandGroupMask;
  PerDimm<DimmOutput> Dimms;
};

// What changes from one run of a margin test to the next. Any other number makes a single run.
enum class TestVariation : u8 {
  Single = 0,
  DataWindows = 1,
  CommandVictims = 2,
  RankChanges = 3,  // a single run, like the next
  ReadToWrite = 5,
  MiddleBanksA = 6,  // a single run, like the next, over banks 5 to 12
  MiddleBanksB = 7,
  EightPasses = 8,  // each sub-sequence alone, like the next three
  EightPassesSlowRanks = 9,
  EightPassesOverBanks = 10,
  FourPasses = 11,
  SameRankReadGaps = 14,
  AllReadGaps = 15,
};

struct TestSelector {
  TestVariation Variation;
  u8 LoopExponent;
};

// Whether a byte's write Vref window lies wholly on one side of the nominal point.
struct WriteVrefWindow {
  bool Above;
  bool Below;
};

struct IoPowerRecord {
  struct Figures {
    u16 Read;
    u16 Write;
  };
  bool FirstDone;
  Figures First;   // before the optimizers
  Figures Second;  // after them
};

struct MemInitOutputs {
  u32 Size;
  vey::MemInitVersion MemInitVersion;

  u32 FreqLimit;  // MT/s, like DataRate
  u32 DataRate;
  u32 TckMin;  // fs, like Tck
  u32 Tck;
  u16 PeriodPs;  // of one data transfer: half a clock
  ReferenceClock RefClk;
  u8 Ratio;
  bool OddRatio;
  bool RefClk100Allowed;
  bool ExtendedRatios;  // ratios above 15 are allowed
  bool HighSpeedMobile;

  MemoryMapRecord MemoryMap;
  u32 ChannelSizeLimitMb;
  u32 GraphicsStolenMb;  // 0 without integrated graphics, like GttMb
  u32 GttMb;
  bool GdxcEnabled;
  u8 GdxcUnitsA, GdxcUnitsB;

  DdrTechnology DdrType;
  PerProfile<u32> ProfileVdd;  // mV
  std::array<u32, 2> XmpTck;
  u8 XmpMask;  // bit 0: profile 1, bit 1: profile 2
  bool EccEnabled;
  u8 BytesPerChannel;
  bool SpdDensityFlag;  // the devices hold three quarters of their nominal density
  u8 MinMaxActivate;
  bool ActivateCountCapable;
  vey::VendorQuirk VendorQuirk;

  bool VddLocked;
  bool UseSavedMrs;
  bool JedecInitDone;
  bool SetBChecked;
  bool WriteLatencySetB;
  bool LpddrCaTrained;

  mem::TestSelector TestSelector;
  bool TestEngineTimedOut;  // makes the running step end with MemStatusTimeout
  bool Restarted;
  MarginResultTable MarginResults;
  PerRank<PerChannel<PerByte<WriteVrefWindow>>> WriteVrefWindowFlags;
  IoPowerRecord IoPower;
  u32 McWriteCount;
  u32 McReadCount;
  vey::RefreshSettings RefreshSettings;

  u16 McDeviceId;
  u8 McRevisionId;
  Presence ControllerStatus;
  u8 ControllerChannelCount;
  u8 ValidRankMask;  // over both channels
  u8 ValidChannelMask;
  PerChannel<ChannelOutput> Channels;
};

// The last values written to registers that are rebuilt often, and the state of the running pass.
struct RegisterCache {
  struct Channel {
    u32 LaneControl;               // 0x80
    PerByte<u32> LaneReceivePath;  // 0x6C
    PerByte<u32> LaneReceiver;     // 0x70
    u32 PrechargeTiming;           // 0x4000
    u32 ActivateTiming;            // 0x4004
    u32 OdtTiming;                 // 0x4070
    u32 ReadToRead;                // 0x400C
    u32 ReadToWrite;               // 0x4010
    u32 WriteToRead;               // 0x4014
    u32 WriteToWrite;              // 0x4018
    u32 IoLatency;                 // 0x4024
  };

  u32 Size;
  mem::MarginLimits* MarginLimits;  // the step walker's copy
  u32 Pass;
  u32 CompTargetsA;  // 0x3A14
  u32 CompTargetsB;  // 0x3A18
  u32 CompControl;   // 0x3A28
  u32 VrefControl;   // 0x84
  u32 IoControl;     // 0x2008
  PerChannel<Channel> ChannelRegs;
};

}  // namespace vey::mem
