// The services that the platform gives to memory init, and the functions that it gets back.
#pragma once

#include "pei/include/config_block.h"
#include "pei/include/memory_types.h"

namespace vey {

namespace mem {
struct MemInitContext;
}

// SPD bytes to read, and the boot modes that need them.
struct SpdRange {
  u16 First;
  u16 Last;
  u32 Modes;  // a bit per MemInitBootMode
};

struct [[gnu::packed]] MemInitPlatformCalls {
  using Context = mem::MemInitContext;

  static constexpr u32 PcodeMailbox = 1;  // a mailbox type

  u8 (*HostIoRead8)(u32 port);
  UnusedSlot Slot1;
  u32 (*HostIoRead32)(u32 port);
  void (*HostIoWrite8)(u32 port, u8 value);
  UnusedSlot Slot4;
  void (*HostIoWrite32)(u32 port, u32 value);
  UnusedSlot Slot6, Slot7;
  u32 (*HostMmioRead32)(u32 address);
  u64 (*HostMmioRead64)(u32 address);
  void (*HostMmioWrite8)(u32 address, u8 value);
  UnusedSlot Slot11;
  void (*HostMmioWrite32)(u32 address, u32 value);
  void (*HostMmioWrite64)(u32 address, u64 value);
  UnusedSlot Slot14, Slot15, Slot16, Slot17;
  u32 (*HostGetPciCf8Address)(u8 bus, u8 device, u8 function, u8 offset);
  u32 (*HostGetPciExpressOffset)(u8 bus, u8 device, u8 function, u8 offset);
  void (*HostGetDateTime)(u8*, u8*, u8*, u8*, u8*, u8*);
  u64 (*HostGetTimeMs)(Context* context);
  void (*HostCopyMem)(void* destination, const void* source, u32 length);
  void (*HostSetMem)(void* destination, u32 count, u8 value);
  void (*HostSetMem16)(void* destination, u32 count, u16 value);
  void (*HostSetMem32)(void* destination, u32 count, u32 value);
  u64 (*HostLShiftU64)(u64 value, u32 count);
  u64 (*HostRShiftU64)(u64 value, u32 count);
  u64 (*HostMultU64x64)(u64 value, u32 factor);
  u64 (*HostDivU64x64)(u64 dividend, u64 divisor, u64* remainder);
  // Fills the listed bytes at their own indexes. The size of a list is in bytes.
  void (*HostReadSpd)(MemInitBootMode mode, u8 address, u8* spd, const SpdRange* ddr3, u32 ddr3Size,
                      const SpdRange* ddr4, u32 ddr4Size, const SpdRange* lpddr3, u32 lpddr3Size);
  void (*HostGetRandomNumber32)(u32* value);
  void (*HostMailboxRead)(u32 type, u32 command, u32* value, u32* status);
  void (*HostMailboxWrite)(u32 type, u32 command, u32 value, u32* status);
  u32 (*HostGetDimmVoltage)(Context* context, u32 nominalMv);
  void (*HostSetDimmVoltage)(Context* context, u32 nominalMv, u32 requestedMv);
  u32 (*HostCheckpoint)(Context* context, u32 stepId, void* data);  // nonzero skips the step
  void (*HostPostCode)(Context* context, u16 code);
  UnusedSlot Slot38, Slot39;
  u64 (*HostReadMsr64)(u32 index);
  void (*HostWriteMsr64)(u32 index, u64 value);
  UnusedSlot Slot42;
  void (*HostDramResetControl)(u32 pciExpressBase, u32 level);
};
static_assert(sizeof(MemInitPlatformCalls) == 44 * sizeof(void*) &&
              offsetof(MemInitPlatformCalls, HostGetPciCf8Address) == 18 * sizeof(void*) &&
              offsetof(MemInitPlatformCalls, HostReadSpd) == 30 * sizeof(void*));

// The platform's services, and two of the module's own.
struct [[gnu::packed]] MemInitHostCalls : MemInitPlatformCalls {
  u32 (*SetUncorePrmrr)(u32 base, u32 size);
  void (*TxtAcmCheckHostCall)();
};

// Those that take a context are for use from HostCheckpoint, while it exists.
struct [[gnu::packed]] MemInitExports {
  using Context = mem::MemInitContext;

  Status (*SystemAddressToDramAddress)(u64 systemAddress, DramAddress* out);
  Status (*DramAddressToSystemAddress)(const DramAddress* in, u64* systemAddress);
  bool (*IsChannelPopulated)(const Context& context, u8 channel);
  u32 (*EmptyApiHook)();
  MemInitStatus (*SetParamOffset)(Context& context, u8 code, i32 offset, i32 selector, u8 allChannels, u8 channel,
                                  u8 rank, u16 byte, u32 reserved, u8 store, u8 noWait, u32 latchRankSource);
  u8 (*SignExtendField)(u8 value, u8 width, u8 totalWidth);
  void (*ShiftCmdClockPhase)(Context& context, u8 channel, u8 group, u8 rankMask, u8 halfMask, i32 value, u8 store);
  void (*SetWriteVrefOffset)(Context& context, u8 channel, u8 store, i32 offset, u8 rankMask, u16 deviceMask,
                             u8 perDevice, u8 noWait);
  void (*ProgramMemoryThermalRegisters)(Context& context);
};

using DqsMap = std::array<u8, DataBytes>;  // for each byte lane of the processor, the DRAM byte wired to it
using CaByteMap = std::array<u8, 12>;      // LPDDR3: for each clock and command group half, a mask of byte lanes

struct CompData {
  std::array<u16, 3> Resistors;  // ohms, like Targets
  std::array<u16, 5> Targets;
};

struct [[gnu::packed]] MemoryHostCallsConfig {
  static constexpr Guid Id = "C56C73D0-1CDB-4C0C-A957-EA62A9E6F50C"_guid;
  ConfigBlockHeader Header;
  MemInitPlatformCalls Calls;
  MemInitExports Exports;  // written by memory init
  const PerChannel<PerDimm<SpdImage>>* SpdDataPtr;
  const PerChannel<CaByteMap>* DqByteMapPtr;
  const PerChannel<DqsMap>* DqsMapPtr;
  const CompData* CompDataPtr;
  u64 PeiMemorySize;
  std::array<u8, 16> Reserved108;
  struct {
    u32 FastOnWarm : 1;  // a warm boot with valid saved data runs as a fast boot
  } Flags;
  u8 OptionByte;
  std::array<u8, 3> Reserved11D;
};
static_assert(!Is32Bit || (offsetof(MemoryHostCallsConfig, Exports) == 0xCC &&
                           offsetof(MemoryHostCallsConfig, SpdDataPtr) == 0xF0 &&
                           offsetof(MemoryHostCallsConfig, PeiMemorySize) == 0x100 &&
                           offsetof(MemoryHostCallsConfig, OptionByte) == 0x11C));

}  // namespace vey
