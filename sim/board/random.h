#pragma once

#include <random>
#include <string_view>

#include "base/types.h"

namespace sim {

// Draws a device's hidden values. Each subject has its own stream, so that a new draw does not move the others.
class Random {
 public:
  Random(u32 seed, std::string_view subject) {
    std::vector<u32> words(subject.begin(), subject.end());
    words.push_back(seed);
    std::seed_seq sequence(words.begin(), words.end());
    engine_.seed(sequence);
  }

  // Both ends are included.
  int Between(int low, int high) { return low + static_cast<int>(engine_() % (high - low + 1)); }

 private:
  std::mt19937 engine_;
};

}  // namespace sim
