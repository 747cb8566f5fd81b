// A byte lane uses newly written settings of a rank only once they are latched.
#pragma once

#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {

enum class LatchSide : u8 { Receive, Transmit };

// The rank given, or the one at which the test engine starts or now stands.
enum class LatchRank : u32 { Given, TestStart, TestCurrent };

// The lane may be {channel, AllBytes} or AllLanes.
void LatchByteSettings(MemInitContext& context, Lane lane, u8 rank, LatchSide side,
                       LatchRank source = LatchRank::Given);

}  // namespace vey::mem
