// The edges of single DQ bits, found by moving their deskew or their receiver offset.
#pragma once

#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_training/margin/results.h"

namespace vey::mem {

// For each side of the byte's window, the last nibble at which the bit passes.
using BitEdges = PerLane<PerBit<PerSide<u8>>>;

// Puts each byte near an edge of its window, as given by `byteMargins`, and searches from the neutral nibble. Leaves
// the nibbles neutral.
BitEdges MarginSweep1D(MemInitContext& context, u8 channelMask, u8 rank, const PerLane<Margin>& byteMargins,
                       MarginCode code);

void SetErrorStop(MemInitContext& context, u8 channelMask, ErrorStop stop);

// Centres the nibbles of one rank on a weighted mean of several sweeps.
class BitCentering {
 public:
  BitCentering(MemInitContext& context, u8 channelMask, u8 rank, MarginCode code)
      : context_(context), channelMask_(channelMask), rank_(rank), code_(code) {}

  void Measure(const PerLane<Margin>& byteMargins, const PerLane<i32>& weights);

  // Writes and stores the new nibbles.
  void Apply(u8 channel);

 private:
  MemInitContext& context_;
  const u8 channelMask_;
  const u8 rank_;
  const MarginCode code_;
  PerLane<PerBit<i32>> sums_;  // of twice the distance from the neutral nibble to the centre
  PerLane<i32> totalWeights_;
};

}  // namespace vey::mem
