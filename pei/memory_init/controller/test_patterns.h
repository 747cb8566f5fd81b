// What the test engine drives on the data lanes and on the command/address bus.
#pragma once

#include <span>

#include "pei/memory_init/context.h"

namespace vey::mem {

using DataSeeds = std::array<u32, 3>;
inline constexpr DataSeeds DefaultDataSeeds = {0x00A10CA1, 0x00EF0D08, 0x00AD0A1E};

// These four act on every populated channel.
void SetupTestPatterns(MemInitContext& context);
void WriteTestPatternRegs(MemInitContext& context, const DataSeeds& seeds);
// A lane's bits in the two masks choose its pattern. The masks rotate left by one lane from entry to entry.
void ProgramPatternBuffer(MemInitContext& context, u32 maskA, u32 maskB, u8 count, u16 firstEntry);
// Lane j carries patterns[laneMap[j % laneMap.size()]].
void ProgramWriteDataBuffer(MemInitContext& context, std::span<const u8> patterns, std::span<const u8> laneMap,
                            u16 entry);

// The first entries as SetupTestPatterns leaves them: in each, one bit of every byte differs from its neighbours.
inline constexpr u8 BasicPatternCount = 8;
inline void ProgramBasicPatterns(MemInitContext& context) {
  ProgramPatternBuffer(context, 0, 0x01010101, BasicPatternCount, 0);
}

inline constexpr u8 CommandVictimSpacing = 7;
inline constexpr u8 NoCommandVictim = 8;

// The signals whose number is `victim` modulo `modulus` follow one generator, the others a second.
void ProgramLfsrPatterns(MemInitContext& context, u8 channel, u8 modulus, u8 victim);

void ClearCommandTrainingControl(MemInitContext& context);

}  // namespace vey::mem
