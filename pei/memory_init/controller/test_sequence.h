// Setting the test engine up. It keeps its programming, so one set-up serves many runs.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

struct TestAddress {
  u16 Rank, Bank;
  u32 Row;
  u16 Column;
};

template <typename T>
struct PerAddressPart {
  T Rank, Bank, Row, Column;
};

struct TestAddressRecord {
  TestAddress Start;
  TestAddress End;
  PerAddressPart<u8> Order;
  PerAddressPart<u32> Rates;  // bursts from one increment to the next
  PerAddressPart<u16> Increments;
};

inline constexpr TestAddressRecord WriteLevelingCheckAddresses = {.End = {.Column = 0x3FF},
                                                                  .Increments = {.Column = 1}};
inline constexpr TestAddressRecord ReceiveEnableAddresses = {.End = {.Bank = 1, .Column = 0x3FF},
                                                             .Increments = {.Bank = 1, .Column = 1}};

// The entries of the pattern buffer that a test goes through.
struct TestDataWindow {
  u16 Rate;
  u8 FirstEntry;
  u8 LastEntry;
  u8 DataMode;
};

enum class SequenceKind : u8 {
  WriteThenRead = 0,
  WriteOnly = 1,
  ReadOnly = 2,
  Combined = 3,
  EightPasses = 4,  // write, six combined, read
  FourPasses = 5,   // write, combined, read, combined
  WriteOnlyWithBit5 = 6,
};

enum class ErrorStop : u8 { Never, OnFirstError, WhenAllBytesFail, WhenAllLanesFail };

struct TestSequence {
  SequenceKind Kind;
  u16 Bursts;
  u8 LoopExponent;  // the test makes about 2 to this power bursts
  const TestAddressRecord& Addresses;
  ErrorStop Stop;
  TestDataWindow Window;
  bool CommandPatterns;
  u16 Wait;
};

// These end with a short ZQ calibration, and return its status. Channels outside the mask are switched off.
MemInitStatus SetupTestSequence(MemInitContext& context, u8 channelMask, const TestSequence& sequence);
MemInitStatus SetupReadWriteTest(MemInitContext& context, u8 channelMask, u8 loopExponent, ErrorStop stop);
MemInitStatus SetupBasicTest(MemInitContext& context, u8 channelMask, u8 loopExponent, ErrorStop stop);
MemInitStatus SetupCommandTest(MemInitContext& context, u8 channelMask);

// Writes the whole record.
void SetupTestAddressing(MemInitContext& context, u8 channel, const TestAddressRecord& record);

// Returns the channel's bit of a channel mask; 0, with the channel switched off, when it has none of the ranks.
u8 SelectTestRanks(MemInitContext& context, u8 channel, u8 rankMask);
// The same for channel 0 and then channel 1; returns the mask of those that take part.
u8 SelectTestRanksOfBothChannels(MemInitContext& context, u8 rankMask);

// The range of one rank for the memory test. While `first` is set it also writes what all ranks share, and clears it.
void SetupRankTestRange(MemInitContext& context, TestAddressRecord& record, u8 rank, bool& first);

}  // namespace vey::mem
