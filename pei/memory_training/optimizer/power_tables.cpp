// The coefficients of the IO power models. They are not calibrated: one partial fit stands in for every row. A board
// maker with measurements replaces this file.
#include "pei/memory_training/optimizer/power_model.h"

namespace vey::mem {
namespace {

using enum DdrTechnology;

// Inputs: slew, drive, equalization, termination, and two that are constant.
constexpr PowerModel Write(DdrTechnology technology, u32 dataRate, u16 rttOhms) {
  return {PowerModelKey::Of(technology, dataRate, rttOhms),
          115462438,
          {{{55, 26245, 205, {0, -1308, 3, -18, -2, 1}},
            {50, -755958, 6427, {-1308, 0, -349, 305, -59, -24}},
            {409},
            {300},
            {1800},
            {500}}}};
}

// Inputs: the processor's termination, that of the other ranks, and two that are constant.
constexpr PowerModel Read(u32 dataRate, u16 driveOhms) {
  return {PowerModelKey::Of(Ddr4, dataRate, driveOhms), 105395535, {{{300, -5847, 12, {0, 18, 1, 4, 0, 0}}}}};
}

// clang-format off
constexpr PowerModel WriteRows[] = {
    Write(Ddr4, 1333, 0),   Write(Ddr4, 1333, 120),   Write(Ddr4, 1333, 240),
    Write(Ddr4, 1600, 0),   Write(Ddr4, 1600, 120),   Write(Ddr4, 1600, 240),
    Write(Ddr4, 1867, 0),   Write(Ddr4, 1867, 120),   Write(Ddr4, 1867, 240),
    Write(Ddr3, 1067, 0),
    Write(Ddr3, 1333, 0),
    Write(Ddr3, 1600, 0),   Write(Ddr3, 1600, 120),   Write(Ddr3, 1600, 240),
    Write(Ddr3, 1867, 0),   Write(Ddr3, 1867, 120),   Write(Ddr3, 1867, 240),
    Write(Lpddr3, 1067, 0),
    Write(Lpddr3, 1333, 0),
    Write(Lpddr3, 1600, 0),
    Write(Lpddr3, 1867, 0), Write(Lpddr3, 1867, 120), Write(Lpddr3, 1867, 240),
};

constexpr PowerModel ReadRows[] = {
    Read(1333, 34), Read(1333, 48),
    Read(1600, 34), Read(1600, 48),
    Read(1867, 34), Read(1867, 48),
};
// clang-format on

}  // namespace

constinit const std::span<const PowerModel> WritePowerModels = WriteRows;
constinit const std::span<const PowerModel> ReadPowerModels = ReadRows;

}  // namespace vey::mem
