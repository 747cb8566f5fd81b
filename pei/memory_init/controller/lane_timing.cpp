#include "pei/memory_init/controller/lane_timing.h"

#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/setters/latch.h"

namespace vey::mem {
namespace {

FieldValues<u32> ReadFieldValue(ReadField field, i16 value) {
  switch (field) {
    case ReadField::ReceiveEnable: return RxTiming::ReceiveEnable(value);
    case ReadField::DqsP: return RxTiming::DqsP(value);
    case ReadField::Equalization: return RxTiming::Equalization(value);
    case ReadField::DqsN: return RxTiming::DqsN(value);
    case ReadField::Vref: return RxTiming::Vref(value);
    case ReadField::BothStrobes: return RxTiming::DqsP(value) | RxTiming::DqsN(value);
    default: return {};
  }
}

FieldValues<u32> WriteFieldValue(WriteField field, i32 value) {
  switch (field) {
    case WriteField::Dq: return TxTiming::Dq(value);
    case WriteField::Dqs: return TxTiming::Dqs(value);
    case WriteField::Equalization: return TxTiming::Equalization(value);
    case WriteField::WholeRegister: return Field<31, 0>{}(value);
    default: return {};
  }
}

}  // namespace

void WriteReadTimingReg(MemInitContext& context, Lane lane, u8 rank, ReadField field, i16 value) {
  const ChannelOutput& trained = context.Channel(lane.Channel);
  const u8 byte = lane.Byte;
  const u32 copies = RxTiming::ReceiveEnable(trained.ReceiveEnable[rank][byte]) |
                     RxTiming::DqsP(trained.RxDqsP[rank][byte]) | RxTiming::Equalization(trained.RxEq[rank][byte]) |
                     RxTiming::DqsN(trained.RxDqsN[rank][byte]) | RxTiming::Vref(trained.RxVref[byte]);
  McWrite<RxTiming>(context, lane, rank, With(copies, ReadFieldValue(field, value)));
}

void WriteWriteTimingReg(MemInitContext& context, Lane lane, u8 rank, WriteField field, i32 value) {
  const ChannelOutput& trained = context.Channel(lane.Channel);
  const u8 byte = lane.Byte;
  const u32 copies = TxTiming::Dq(trained.TxDq[rank][byte]) | TxTiming::Dqs(trained.TxDqs[rank][byte]) |
                     TxTiming::Equalization(trained.TxEq[rank][byte]);
  McWrite<TxTiming>(context, lane, rank, With(copies, WriteFieldValue(field, value)));
}

void UpdateReadTiming(MemInitContext& context, Lane lane, u8 rank, ReadField field, i16 value) {
  WriteReadTimingReg(context, lane, rank, field, value);
  LatchByteSettings(context, lane, rank, LatchSide::Receive);
}

void UpdateWriteTiming(MemInitContext& context, Lane lane, u8 rank, WriteField field, i32 value) {
  WriteWriteTimingReg(context, lane, rank, field, value);
  LatchByteSettings(context, lane, rank, LatchSide::Transmit);
}

}  // namespace vey::mem
