/*
 * Loads the patterns that the test engine drives. For the data lanes, callers describe an entry as
 * one byte per lane; WriteEntry turns that into eight chunks of 64 lanes and stores them on every
 * populated channel, and FinishEntries must follow the last entry. For the command bus,
 * ProgramLfsrPatterns fills the command queue of one channel with rows that split the signals into
 * victims and aggressors.
 */
#include "pei/memory_init/controller/test_patterns.h"

#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/dram/command_registers.h"

namespace vey::mem {
namespace {

constexpr u8 DataLanes = 64;
constexpr u8 ChunksPerEntry = 8;
constexpr u8 CommandPatternRows = 8;

constexpr u32 UsualDataGeneratorControl = 0x0A010102;
constexpr u32 UsualCommandPatternControl = 0x30000222;
constexpr u32 UsualCommandGenerator = 0x06010102;

// What each lane carries during one burst: chunk n takes bit n.
using LanePatterns = std::array<u8, DataLanes>;

void WriteEntry(MemInitContext& context, u32 entry, const LanePatterns& patterns) {
  // An entry number beyond the field is clamped to its largest value and does not spill into the
  // write bit.
  const u32 strobe =
      PatternBufferStrobe::Entry(std::min(entry, PatternBufferStrobe::Entry.Max)) | PatternBufferStrobe::Write(true);
  for (u8 chunk : Indexes(ChunksPerEntry)) {
    u64 lanes = 0;
    // Transposes the bytes: a lane 5 that carries 0xAA sets bit 5 in chunks 1, 3, 5 and 7 and
    // leaves it clear in the others.
    for (u8 lane : Indexes(DataLanes)) lanes |= u64{HasBit(patterns[lane], chunk)} << lane;
    for (u8 channel : PopulatedChannels(context)) {
      McWrite<PatternLanesLow>(context, channel, static_cast<u32>(lanes));
      McWrite<PatternLanesHigh>(context, channel, lanes >> 32);
      McWrite<PatternBufferChunk>(context, channel,
                                  PatternBufferChunk::Chunk(chunk) | PatternBufferChunk::Select(true));
      // Goes last, since it carries the write bit: the lanes and the chunk number have to be in
      // place by then.
      McWrite<PatternBufferStrobe>(context, channel, strobe);
    }
  }
}

void FinishEntries(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) McWrite<PatternBufferChunk>(context, channel, 0);
}

// The signals of the bus in the order in which they are numbered: address, bank, command.
u64 CommandSignals(const MemInitContext& context) {
  using Row = CommandQueueEntry;
  // DDR4 has 17 + 4 + 4 = 25 signals, the other types 16 + 3 + 3 = 22.
  return context.IsDdr4() ? Row::AddressPins(0x1FFFF) | Row::Bank(0xF) | Row::Command(0xF)
                          : Row::AddressPins(0xFFFF) | Row::Bank(0x7) | Row::Command(0x7);
}

}  // namespace

void ProgramPatternBuffer(MemInitContext& context, u32 maskA, u32 maskB, u8 count, u16 firstEntry) {
  constexpr u8 PatternByMasks[2][2] = {{0xF0, 0xAA}, {0xCC, 0xC0}};
  for (u8 index : Indexes(count)) {
    LanePatterns patterns;
    for (u8 lane : Indexes(DataLanes)) {
      // Lanes 32 to 63 repeat lanes 0 to 31. A lane in neither mask gets 0xF0, in B alone 0xAA, in
      // A alone 0xCC, in both 0xC0.
      patterns[lane] = PatternByMasks[HasBit(maskA, lane % 32)][HasBit(maskB, lane % 32)];
    }
    WriteEntry(context, firstEntry + index, patterns);
    maskA = std::rotl(maskA, 1);
    maskB = std::rotl(maskB, 1);
  }
  FinishEntries(context);
}

void ProgramWriteDataBuffer(MemInitContext& context, std::span<const u8> patterns, std::span<const u8> laneMap,
                            u16 entry) {
  LanePatterns byLane;
  // The lane map must not be empty, and each of its values must be a valid index into the
  // patterns. A map of eight gives every byte the same layout.
  for (u8 lane : Indexes(DataLanes)) byLane[lane] = patterns[laneMap[lane % laneMap.size()]];
  WriteEntry(context, entry, byLane);
  FinishEntries(context);
}

void WriteTestPatternRegs(MemInitContext& context, const DataSeeds& seeds) {
  for (u8 channel : PopulatedChannels(context)) {
    for (u8 index : Indexes<u8>(seeds.size())) {
      McWrite32(context, DataSeedBankB::Address(channel, index), seeds[index]);
      McWrite32(context, DataSeedBankA::Address(channel, index), seeds[index]);
    }
  }
}

void SetupTestPatterns(MemInitContext& context) {
  static constexpr u32 AggressorMasks[] = {0x86186186, 0x18618618, 0x30C30C30, 0xA28A28A2, 0x8A28A28A,
                                           0x14514514, 0x28A28A28, 0x92492492, 0x24924924};
  constexpr u32 EverySixthLane = 0x41041041;
  // The B mask holds lanes 0, 6, 12 and so on up to 30; six rotations bring each of the 32 lanes
  // into it at least once.
  constexpr u8 Rotations = 6;

  ProgramBasicPatterns(context);
  u16 entry = BasicPatternCount;
  for (u32 aggressors : AggressorMasks) {
    ProgramPatternBuffer(context, aggressors, EverySixthLane, Rotations, entry);
    // Groups follow one another without gaps: the first takes entries 8 to 13, and nine groups end
    // at entry 61.
    entry += Rotations;
  }
  WriteTestPatternRegs(context, DefaultDataSeeds);
  for (u8 channel : PopulatedChannels(context)) {
    McWrite<DataGeneratorControl>(context, channel, UsualDataGeneratorControl);
  }
}

// Three generators choose the row that is driven, one for each bit of its number.
void ProgramLfsrPatterns(MemInitContext& context, u8 channel, u8 modulus, u8 victim) {
  const u64 signals = CommandSignals(context);
  u64 victims = 0;
  u8 number = 0;
  for (u64 rest = signals; rest != 0; rest &= rest - 1) {
    // Counts the set bits of the signal mask, not raw positions. On DDR4, modulus 7 and victim 2
    // pick signals 2, 9, 16 and 23. A victim not below the modulus, such as NoCommandVictim with
    // 7, matches nothing and makes every signal an aggressor.
    if (number++ % modulus == victim) victims |= rest & -rest;
  }
  const u64 aggressors = signals & ~victims;

  // All rows go through one register, so the pointer has to be rewound before the first of them.
  McWrite<CommandQueuePointer>(context, channel, CommandQueuePointer::Rewind);
  for (u8 row : Indexes(CommandPatternRows)) {
    // Bit 0 of the row number drives the victims and bit 1 the aggressors: row 1 raises only
    // victims, row 2 only aggressors, row 3 both. Bit 2 changes nothing, so rows 4 to 7 repeat the
    // first four.
    McWrite<CommandQueueEntry>(context, channel, (HasBit(row, 0) ? victims : 0) | (HasBit(row, 1) ? aggressors : 0));
  }
  McWrite<CommandPatternControl>(context, channel, UsualCommandPatternControl);
  McWrite<CommandPatternGenerator>(context, channel, UsualCommandGenerator);
  McWrite<CommandPatternSeedA>(context, channel, 0x00096EA1);
  McWrite<CommandPatternSeedB>(context, channel, 0x00CABEEF);
  McWrite<CommandPatternSeedC>(context, channel, 0x0053DEAD);
}

void ClearCommandTrainingControl(MemInitContext& context) {
  // Writes the whole register, so patterns stay off until SetupTestSequence enables them again.
  for (u8 channel : PopulatedChannels(context)) McWrite<CommandPatternEnable>(context, channel, 0);
}

}  // namespace vey::mem
