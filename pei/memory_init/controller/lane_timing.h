// The two registers that hold the trained delays of a rank on a byte lane. Each is written whole: one field from the
// argument, the others from the channel's copies, which stay as they are.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

inline constexpr u8 MiddleReadStrobe = 32;
inline constexpr i32 WriteDataAfterStrobe = 32;  // a quarter of a clock

enum class ReadField : u8 { ReceiveEnable, DqsP, Equalization, DqsN, Vref, BothStrobes, None = 0xFF };
enum class WriteField : u8 { Dq, Dqs, Equalization, WholeRegister, None = 0xFF };

void WriteReadTimingReg(MemInitContext& context, Lane lane, u8 rank, ReadField field = ReadField::None, i16 value = 0);
void WriteWriteTimingReg(MemInitContext& context, Lane lane, u8 rank, WriteField field = WriteField::None,
                         i32 value = 0);

// The same, and then the lane latches the register.
void UpdateReadTiming(MemInitContext& context, Lane lane, u8 rank, ReadField field = ReadField::None, i16 value = 0);
void UpdateWriteTiming(MemInitContext& context, Lane lane, u8 rank, WriteField field = WriteField::None, i32 value = 0);

}  // namespace vey::mem
