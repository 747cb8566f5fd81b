// The ways in which a board can be broken from the command line.
#pragma once

#include <string_view>

namespace sim {

// Both views refer to text that the struct does not own; the entries of the table below use
// literals, which last as long as the program.
struct Fault {
  std::string_view Name;
  std::string_view Effect;
};

// Each Name differs from the rest, so a search by name has at most one match.
inline constexpr Fault Faults[] = {
    {"me-absent", "the ME's host interface is not there"},
    {"me-silent", "the ME never answers a message"},
    {"me-other-chipset-init", "the ME holds ChipsetInit settings of another version than its PCH's"},
    {"hostile-card", "the graphics card has looping capabilities, an endless ROM and huge BARs"},
    {"saved-data-corrupt", "a bit of the saved training data flips between boots"},
    {"clock-stuck", "the memory clock never locks"},
    {"test-engine-stuck", "the controller's test engine never finishes a test"},
    {"training-off", "the policy turns every training step off"},
    {"dead-lane", "the read strobe of one byte lane is stuck"},
};

}  // namespace sim
