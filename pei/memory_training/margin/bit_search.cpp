#include "pei/memory_training/margin/bit_search.h"

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/margin/measurement.h"

namespace vey::mem {
namespace {

constexpr i32 MaxNibble = 15;

// A higher value takes the bit further out of its window.
struct BitEdgeTracker {
  u8 Current = NeutralNibble;
  u8 Lowest = NeutralNibble;
  u8 LastPass = NeutralNibble;
  bool FailureFound = false;
  bool PassFound = false;

  bool Done() const { return FailureFound && PassFound; }

  void ObserveAndAdvance(bool failed) {
    if (!failed) {
      PassFound = true;
      LastPass = std::max(LastPass, Current);
    } else if (LastPass >= Current) {
      PassFound = false;
      LastPass = std::max(Current - 1, 0);
    }
    FailureFound |= failed || Current == MaxNibble;
    PassFound |= Current == 0;

    if (!FailureFound) {
      ++Current;
    } else if (!PassFound) {
      Current = --Lowest;
    }
  }
};

struct BitSweep {
  MemInitContext& Context;
  u8 ChannelMask;
  u8 Rank;
  MarginCode Code;
  mem::Side Side;
  PerLane<PerBit<BitEdgeTracker>> Bits;

  MaskRange<LaneAt> Lanes() const { return PopulatedLanes(Context, ChannelMask); }

  // What moves the whole byte in the dimension that the nibbles move a bit in.
  MarginCode ByteCode() const {
    if (Code == MarginRxBitDeskew) return MarginReadTiming;
    return Code == MarginTxBitDeskew ? MarginWriteTiming : MarginReadVref;
  }

  // Delaying a data bit that is read makes its strobe earlier; the other two nibbles add to the byte's offset.
  u8 NibbleFor(u8 value) const {
    const bool ascending = (Code == MarginRxBitDeskew) == (Side == LowSide);
    return ascending ? value : MaxNibble - value;
  }

  void MoveBytesToEdge(const PerLane<Margin>& byteMargins) const {
    for (const Lane lane : Lanes()) {
      const i32 halfWindow = static_cast<i32>(WindowWidth(byteMargins[lane]) / (2 * TenthsPerStep));
      const i32 distance = halfWindow + (Code == MarginRxBitOffset ? 2 : -2);
      SetParamOffset(Context, ByteCode(), Side == LowSide ? -distance : distance, lane,
                     {.Rank = Rank, .Latch = LatchRank::TestStart});
    }
  }

  void TestPoint() {
    McWrite<TestControlByte>(Context, TestControl::ClearErrors(true));
    for (const Lane lane : Lanes()) {
      u32 nibbles = 0;
      for (u8 bit : Indexes(BitsPerByte)) nibbles |= BitNibble[bit](NibbleFor(Bits[lane][bit].Current));
      SetParamOffset(Context, Code, static_cast<i32>(nibbles), lane, {.Rank = Rank, .Latch = LatchRank::TestStart});
    }
    RunSelectedTest(Context, ChannelMask);
  }

  PerByte<u8> FailingBits(u8 channel) const {
    constexpr FieldArray<7, 0> ByteOfFour{};
    const u32 words[] = {McRead<BitErrorsLow>(Context, channel), McRead<BitErrorsHigh>(Context, channel),
                         Context.Outputs.BytesPerChannel > DataBytes ? McRead<EccBitErrors>(Context, channel) : 0};
    PerByte<u8> failing{};
    for (u8 byte : ByteLanes(Context)) failing[byte] = ByteOfFour[byte % 4].Get(words[byte / 4]);
    return failing;
  }

  // Returns whether every edge is found.
  bool Evaluate() {
    bool done = true;
    for (u8 channel : PopulatedChannels(Context, ChannelMask)) {
      const PerByte<u8> failing = FailingBits(channel);
      for (u8 byte : ByteLanes(Context)) {
        for (u8 bit : Indexes(BitsPerByte)) {
          BitEdgeTracker& edge = Bits[{channel, byte}][bit];
          if (!edge.Done()) edge.ObserveAndAdvance(HasBit(failing[byte], bit));
          done &= edge.Done();
        }
      }
    }
    return done;
  }
};

}  // namespace

BitEdges MarginSweep1D(MemInitContext& context, u8 channelMask, u8 rank, const PerLane<Margin>& byteMargins,
                       MarginCode code) {
  const OffsetOptions reset = {.Rank = rank, .Latch = LatchRank::TestCurrent};
  BitEdges edges;
  for (const Side side : BothSides) {
    BitSweep sweep = {context, channelMask, rank, code, side};
    sweep.MoveBytesToEdge(byteMargins);
    do {
      sweep.TestPoint();
    } while (!sweep.Evaluate());
    for (const Lane lane : sweep.Lanes()) {
      for (u8 bit : Indexes(BitsPerByte)) edges[lane][bit][side] = sweep.NibbleFor(sweep.Bits[lane][bit].LastPass);
    }
    SetParamOffset(context, sweep.ByteCode(), 0, AllLanes, reset);
  }
  SetParamOffset(context, code, NeutralNibbles, AllLanes, reset);
  return edges;
}

void SetErrorStop(MemInitContext& context, u8 channelMask, ErrorStop stop) {
  for (u8 channel : BitsOf(channelMask)) {
    McWrite<ErrorControl>(context, channel, With(ErrorControl::Usual, ErrorControl::StopMode(stop)));
  }
}

void BitCentering::Measure(const PerLane<Margin>& byteMargins, const PerLane<i32>& weights) {
  context_.Outputs.TestSelector.LoopExponent = 1;
  const BitEdges edges = MarginSweep1D(context_, channelMask_, rank_, byteMargins, code_);
  for (const Lane lane : PopulatedLanes(context_, channelMask_)) {
    totalWeights_[lane] += weights[lane];
    for (u8 bit : Indexes(BitsPerByte)) {
      sums_[lane][bit] += weights[lane] * (edges[lane][bit][LowSide] + edges[lane][bit][HighSide] - 2 * NeutralNibble);
    }
  }
}

void BitCentering::Apply(u8 channel) {
  for (const Lane lane : PopulatedLanes(context_, BitAt(channel))) {
    u32 nibbles = 0;
    for (u8 bit : Indexes(BitsPerByte)) {
      const i32 shift = DivideRounded(sums_[lane][bit], 2 * std::max(totalWeights_[lane], 1));
      nibbles |= BitNibble[bit](std::clamp(BitSettings(context_, code_, lane, rank_)[bit].Value + shift, 0, MaxNibble));
    }
    SetParamOffset(context_, code_, static_cast<i32>(nibbles), lane, {.Rank = rank_, .Store = Store::Yes});
  }
}

}  // namespace vey::mem
