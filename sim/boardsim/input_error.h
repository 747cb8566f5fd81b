#pragma once

#include <stdexcept>

namespace sim {

// Something that the user gave is wrong. The text is one line: where, and what was expected.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace sim
