// The reference voltages that the DRAM compares against: mode register 6 for DDR4 data, else a generator in the
// processor.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

enum class Wait : bool { No, Yes };

// When several channels move one after the other, one wait serves them all.
constexpr Wait WaitIfLast(u8 channel, u8 channelMask) {
  return channelMask >> (channel + 1) == 0 ? Wait::Yes : Wait::No;
}

enum class VrefTarget : u8 {
  Channel0Data,
  Channel1Data,
  Command,
  Channel1Command,  // DDR4, where channel 1's data generator is free for it
};
constexpr VrefTarget DataVref(u8 channel) { return static_cast<VrefTarget>(channel); }

inline constexpr u16 AllDevices = 0x1FF;

struct VrefOptions {
  u8 RankMask = 0;  // DDR4 data only, like Devices
  u16 Devices = 0;  // the DRAMs to move one by one, each from its own level; 0 moves the rank as a whole
  mem::Store Store = Store::No;
  mem::Wait Wait = Wait::Yes;
};

// The offset counts from the stored level.
void SetWriteVrefOffset(MemInitContext& context, VrefTarget target, i32 offset, const VrefOptions& options = {});

// The stored level of a generator.
i32 StoredVrefLevel(const MemInitContext& context, VrefTarget target);

// Sends one VrefDQ step to all DRAMs of a DDR4 rank.
void WriteRankVrefDq(MemInitContext& context, u8 channel, u8 rank, i8 step, Store store);

// Moves the stored VrefDQ of the DRAM on a lane. Sends nothing.
void ShiftStoredDeviceVref(MemInitContext& context, Lane lane, u8 rank, i32 steps);

// Makes each rank's stored VrefDQ the mean of those of its DRAMs. Sends nothing.
void AverageRankVrefDq(MemInitContext& context, u8 rankMask);

// The form that MemInitExports hands to other modules.
void ExportedSetWriteVrefOffset(MemInitContext& context, u8 channel, u8 store, i32 offset, u8 rankMask, u16 deviceMask,
                                u8 perDevice, u8 noWait);

}  // namespace vey::mem
