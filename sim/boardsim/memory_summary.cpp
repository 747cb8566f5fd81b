/*
 * Sums up the memory in use after a boot. Technology, speed, size and ECC come from the firmware's
 * memory HOB or, failing that, from the saved training data and the host bridge, while the timings
 * are always read from the controller's registers.
 */
#include "sim/boardsim/memory_summary.h"

#include <fmt/core.h>

#include "sim/board/dram.h"
#include "sim/board/host_bridge.h"
#include "sim/boardsim/hob_list.h"

namespace sim {
namespace {

constexpr u32 TopOfMemory = 0xA0;
constexpr u32 ChannelStride = 0x400;
constexpr u32 PrechargeTiming = 0x4000;
constexpr u32 Latencies = 0x4070;

constexpr const char* Technologies[] = {"DDR4", "DDR3L", "LPDDR3"};

// An S3 resume builds no HOB: it runs on the saved data.
MemorySummary SummarizeReports(Machine& machine) {
  // The technology is checked because it indexes the table of names; a value beyond it also leads
  // to the saved data.
  if (const auto info = ReadMemoryInfo(ReadHobList(machine)); info && info->Technology < std::size(Technologies)) {
    return {Technologies[info->Technology], info->DataRate, info->TotalMb, info->Ecc};
  }
  const vey::MemInitSaveData& saved = machine.Settings.SavedTraining;
  const RegisterFile& config = machine.Board.Get<HostBridge>().Config;
  // Joins two 32-bit halves and takes the address in megabytes: a high half of 4 and a low half of
  // 0 give 16384.
  const u32 sizeMb = Bits(u64{config[TopOfMemory + 4]} << 32 | config[TopOfMemory], 38, 20);
  return {Technologies[std::to_underlying(saved.DdrType)], saved.DataRate, sizeMb, saved.EccEnabled != 0};
}

}  // namespace

MemorySummary SummarizeMemory(Machine& machine) {
  const RegisterFile& controller = machine.Board.Get<HostBridge>().MchBar;
  // If channel 0 has no ranks, the timings come from channel 1, whose latencies are at 0x4470.
  const u32 channel = machine.Board.Get<Dram>().RanksInUse(0) != 0 ? 0 : ChannelStride;
  MemorySummary summary = SummarizeReports(machine);
  summary.Cl = Bits(controller[channel + Latencies], 20, 16);
  summary.Trcd = Bits(controller[channel + PrechargeTiming], 5, 0);
  summary.Tras = Bits(controller[channel + PrechargeTiming], 14, 8);
  return summary;
}

std::vector<std::string> DescribeModules(Machine& machine) {
  std::vector<std::string> lines;
  const auto info = ReadMemoryInfo(ReadHobList(machine));
  // Without memory information the loop runs over an empty list, and no lines result.
  for (const MemoryInfo::Dimm& dimm : info ? info->Present : std::vector<MemoryInfo::Dimm>{}) {
    lines.push_back(fmt::format("channel {} DIMM {}  {:>5} MB  {}R  {}", dimm.Channel, dimm.Slot, dimm.SizeMb,
                                dimm.Ranks, dimm.PartNumber));
  }
  return lines;
}

}  // namespace sim
