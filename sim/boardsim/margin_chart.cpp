/*
 * Draws one text row for each lane in use, with its read and write windows side by side.
 */
#include "sim/boardsim/margin_chart.h"

#include <cmath>

#include <fmt/core.h>

namespace sim {
namespace {

constexpr int Reach = 18;  // steps to either side

// The setting hides the measured window, which hides the true one. With Low at -5.4 and HalfWidth
// at 7.2, steps -7 and -6 show as open and step -5 as measured. Anything beyond Reach is cut off,
// but the widths printed after the bar are complete.
std::string Bar(const LaneWindow& window) {
  std::string bar;
  for (int step = -Reach; step <= Reach; ++step) {
    const bool measured = step >= std::lround(window.Low) && step <= std::lround(window.High);
    const bool open = std::abs(step) <= std::lround(window.HalfWidth);
    bar += step == std::lround(window.Setting) ? '|' : measured ? '=' : open ? '-' : ' ';
  }
  return fmt::format("{} {:2.0f}/{:2.0f}", bar, window.High - window.Low, 2 * window.HalfWidth);
}

}  // namespace

std::string MarginChart(const DdrChannel& wires) {
  std::string chart =
      "  Timing windows in steps, measured/true:  = seen to pass,  - open but not seen,  | the setting\n\n";
  chart += fmt::format("  {:<9}{:^{}}       {:^{}}\n", "ch/lane", "read", 2 * Reach + 1, "write", 2 * Reach + 1);
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) {
    if (wires.RanksInUse(channel) == 0) continue;
    // The lowest set bit is the first rank: a mask of 0b1100 gives rank 2. The check above keeps a
    // zero mask, which has no such bit, from getting here.
    const unsigned rank = std::countr_zero(wires.RanksInUse(channel));
    for (unsigned lane = 0; lane < wires.View(channel).LanesInUse(); ++lane) {
      chart += fmt::format("  {}/{:<7}{} {}\n", channel, lane, Bar(wires.Window(DdrChannel::Read, channel, rank, lane)),
                           Bar(wires.Window(DdrChannel::Write, channel, rank, lane)));
    }
  }
  return chart;
}

}  // namespace sim
