#include "pei/memory_training/data/rank_delays.h"

#include "pei/memory_init/setters/latch.h"

namespace vey::mem {

void WriteRankReadTiming(MemInitContext& context, u8 channel, u8 rank, ReadField field, i16 value) {
  for (u8 byte : ByteLanes(context)) WriteReadTimingReg(context, {channel, byte}, rank, field, value);
  LatchByteSettings(context, {channel, AllBytes}, rank, LatchSide::Receive);
}

void WriteRankWriteTiming(MemInitContext& context, u8 channel, u8 rank) {
  for (u8 byte : ByteLanes(context)) WriteWriteTimingReg(context, {channel, byte}, rank);
  LatchByteSettings(context, {channel, AllBytes}, rank, LatchSide::Transmit);
}

void ShiftRankReceiveEnable(MemInitContext& context, u8 channel, u8 rank, i32 ticks) {
  for (u8 byte : ByteLanes(context)) context.Channel(channel).ReceiveEnable[rank][byte] += ticks;
  WriteRankReadTiming(context, channel, rank);
}

void ShiftRankWriteDelays(MemInitContext& context, u8 channel, u8 rank, i32 ticks) {
  for (u8 byte : ByteLanes(context)) {
    context.Channel(channel).TxDq[rank][byte] += ticks;
    context.Channel(channel).TxDqs[rank][byte] += ticks;
  }
  WriteRankWriteTiming(context, channel, rank);
}

}  // namespace vey::mem
