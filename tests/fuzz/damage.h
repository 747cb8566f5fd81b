#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include "base/bytes.h"

namespace vey::test {

// Spends the rest of the input on changing bytes.
inline void Damage(MutableBytes bytes, FuzzedDataProvider& input) {
  while (input.remaining_bytes() != 0) {
    const usize index = input.ConsumeIntegralInRange<usize>(0, bytes.size() - 1);
    bytes[index] ^= input.ConsumeIntegral<u8>();
  }
}

}  // namespace vey::test
