// What the platform supplies to memory init, and what is derived from it before the steps.
#pragma once

#include "pei/include/memory_config.h"
#include "pei/include/memory_host_calls.h"

namespace vey::mem {

// CPUID signatures without the stepping.
inline constexpr u32 Generation0Mobile = 0x406E0;
inline constexpr u32 Generation0Desktop = 0x506E0;
inline constexpr u32 Generation1Mobile = 0x806E0;
inline constexpr u32 Generation1Desktop = 0x906E0;

enum class SlotStatus : i32 { Enabled, Disabled };

struct DimmInput {
  SlotStatus Status;
  std::array<char, 3> SpdTag;  // "SPD" and SpdSlot mark the image in a memory dump
  u8 SpdSlot;
  SpdImage Spd;
  TimingSet UserTimings;
  u8 SpdAddress;  // 0: the platform supplies the image
};

struct ChannelInput {
  Presence Status;
  i32 DimmCount;  // slots enabled
  PerDimm<DimmInput> Dimms;
  vey::DqsMap DqsMap;
  std::array<PerBit<u8>, DataBytes> DqMap;  // LPDDR3: the DRAM DQ wired to each bit, learned in training
  vey::CaByteMap CaByteMap;
};

struct MemInitInputs {
  MemoryConfig ConfigCopy;  // the steps read this copy, never the block
  u32 DdrFreqLimit;
  u32 BoardType;
  u32 CpuSteppingCode;
  u32 CpuFamily;
  u32 CpuGeneration;
  u32 GraphicsStolenMb;
  u32 GttMb;
  std::array<u8, 6> DateTime;
  u8 RestartCount;
  MemInitBootMode BootMode;
  u8 GgcSelector;  // always 0
  MemoryConfig* ConfigBlockPtr;
  u32 PciExpressBase;
  u32 MchBar;
  u32 MmioBaseA;
  u32 MmioBaseB;  // the GDXC window
  u32 HpetBase;
  u32 MeUmaMb;
  u32 MmioSizeMb;
  u32 TsegMb;
  u32 HostBridgeSizeMb;  // the part of TSEG that is not SMRAM
  u32 SaReservedMb;
  u32 SecurityReservedMb;  // PRMRR
  u16 VddqLimitMv;
  u8 ChannelCount;
  PerChannel<ChannelInput> Channels;
  u8* PoolPtr;
  u32 PoolSize;
  bool HostBridgeOptionBit;
  bool LateMobileStepping;
  std::array<bool, 2> OptionPair;  // DRAM termination is in use: DDR3, DDR4
  bool MobileCpu;
  u32 CpuSignature;
  u8 CpuStepping;
  bool DesktopCpu;
  const MemInitHostCalls* HostCalls;
  std::array<u16, 3> CompResistors;
  std::array<u16, 5> CompTargets;
  bool FastOnWarm;
  u8 HostOptionByte;
};

}  // namespace vey::mem
