// The single timings that training changes.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

enum class TimingField : u8 {
  ReadToReadRank = 0,
  ReadToReadDimm = 1,
  WriteToWriteRank = 2,
  WriteToWriteDimm = 3,
  ReadToWriteRank = 4,
  ReadToWriteDimm = 5,
  WriteToReadRank = 6,
  WriteToReadDimm = 7,
  ReadOdtDuration = 8,
  WriteOdtDuration = 9,
  ReceiveDelay = 10,     // of one lane; the value is added to the cached one
  ReceiveDuration = 11,  // likewise
  RoundTrip = 12,        // of the ranks in the mask; always stored
  ReadToReadSameRank = 13,
  WriteToReadSameGroup = 14,  // without bank groups it sets the next one too
  WriteToReadOtherGroup = 15,
  ReadToWriteSameGroup = 16,  // likewise
  ReadToWriteOtherGroup = 17,
};

// Writes the field's register, with the other fields from the register cache. Only two fields look at the byte.
void SetTimingField(MemInitContext& context, Lane lane, TimingField field, i8 value, Store store, u8 rankMask = 0);

// The turnarounds that begin with a read, or with a write.
enum class TurnaroundGroup : u8 { AfterRead = 8, AfterWrite = 9 };
void ApplyTurnaroundDelta(MemInitContext& context, u8 channel, TurnaroundGroup group, i8 delta);

}  // namespace vey::mem
