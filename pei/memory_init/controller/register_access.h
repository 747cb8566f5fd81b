// Typed access to the registers of the memory controller and its DDR IO. The kind of a register says what places it:
//
//   McRead<ControllerState>(context)
//   McWrite<DataWindow>(context, channel, DataWindow::Rate(rate) | DataWindow::LastEntry(last))
//   McUpdate<LaneReceiver>(context, {channel, byte}, LaneReceiver::SamplingMode(0))
//   McWrite<RxBitDeskew>(context, {channel, AllBytes}, rank, value)
#pragma once

#include "base/field.h"
#include "pei/memory_init/context.h"

namespace vey::mem {

// By MCHBAR offset: for tables of registers.
u32 McRead32(MemInitContext& context, u32 offset);
u64 McRead64(MemInitContext& context, u32 offset);
void McWrite8(MemInitContext& context, u32 offset, u8 value);
void McWrite32(MemInitContext& context, u32 offset, u32 value);
void McWrite64(MemInitContext& context, u32 offset, u64 value);

// In place of a channel or a byte, these address the broadcast copy of a register.
inline constexpr u8 AllChannels = 3;
inline constexpr u8 AllBytes = 0xFF;
inline constexpr Lane AllLanes{AllChannels, AllBytes};

template <u32 Offset, typename T = u32>
struct McRegister {
  using Value = T;
  static constexpr u32 Address() { return Offset; }
};

template <u32 Offset, typename T = u32, u32 Stride = 0x400>
struct ChannelRegister {
  using Value = T;
  static constexpr u32 Address(u8 channel) { return Offset + channel * Stride; }
};

// A channel's register in a command, control or clock group of the DDR IO.
template <u32 Offset>
struct GroupRegister : ChannelRegister<Offset, u32, 0x100> {};

constexpr u32 LaneBlock(Lane lane) {
  if (lane.Channel >= MaxChannels) return 0x3600;
  if (lane.Byte >= MaxBytes) return 0x3000 + lane.Channel * 0x100;
  return (lane.Channel + 2 * lane.Byte) * 0x100;
}

template <u32 Offset>
struct LaneRegister {
  using Value = u32;
  static constexpr u32 Address(Lane lane) { return LaneBlock(lane) + Offset; }
};

template <u32 Offset>
struct RankLaneRegister {
  using Value = u32;
  static constexpr u32 Address(Lane lane, u8 rank) { return LaneBlock(lane) + Offset + 4 * rank; }
};

template <typename T>
T McReadAt(MemInitContext& context, u32 offset) {
  static_assert(sizeof(T) >= sizeof(u32), "the platform has no narrower read");
  return sizeof(T) == sizeof(u64) ? McRead64(context, offset) : McRead32(context, offset);
}

template <typename T>
void McWriteAt(MemInitContext& context, u32 offset, T value) {
  if constexpr (sizeof(T) == sizeof(u8)) McWrite8(context, offset, value);
  if constexpr (sizeof(T) == sizeof(u32)) McWrite32(context, offset, value);
  if constexpr (sizeof(T) == sizeof(u64)) McWrite64(context, offset, value);
}

// One read and one write; the fields not named keep their value.
template <typename T, typename Word>
void McUpdateAt(MemInitContext& context, u32 offset, FieldValues<Word> fields) {
  McWriteAt<T>(context, offset, With(McReadAt<T>(context, offset), fields));
}

template <typename R>
R::Value McRead(MemInitContext& context) {
  return McReadAt<typename R::Value>(context, R::Address());
}
template <typename R>
R::Value McRead(MemInitContext& context, u8 channel) {
  return McReadAt<typename R::Value>(context, R::Address(channel));
}
template <typename R>
u32 McRead(MemInitContext& context, Lane lane) {
  return McRead32(context, R::Address(lane));
}
template <typename R>
u32 McRead(MemInitContext& context, Lane lane, u8 rank) {
  return McRead32(context, R::Address(lane, rank));
}

template <typename R>
void McWrite(MemInitContext& context, typename R::Value value) {
  McWriteAt(context, R::Address(), value);
}
template <typename R>
void McWrite(MemInitContext& context, u8 channel, typename R::Value value) {
  McWriteAt(context, R::Address(channel), value);
}
template <typename R>
void McWrite(MemInitContext& context, Lane lane, u32 value) {
  McWrite32(context, R::Address(lane), value);
}
template <typename R>
void McWrite(MemInitContext& context, Lane lane, u8 rank, u32 value) {
  McWrite32(context, R::Address(lane, rank), value);
}

template <typename R, typename Word>
void McUpdate(MemInitContext& context, FieldValues<Word> fields) {
  McUpdateAt<typename R::Value>(context, R::Address(), fields);
}
template <typename R, typename Word>
void McUpdate(MemInitContext& context, u8 channel, FieldValues<Word> fields) {
  McUpdateAt<typename R::Value>(context, R::Address(channel), fields);
}
template <typename R>
void McUpdate(MemInitContext& context, Lane lane, FieldValues<u32> fields) {
  McUpdateAt<u32>(context, R::Address(lane), fields);
}

// A configuration dword on bus 0, through the index and data ports that the policy names.
u32 ReadConfigThroughPorts(MemInitContext& context, u8 offset, u8 device = 0, u8 function = 0);

}  // namespace vey::mem
