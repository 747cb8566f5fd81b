/*
 * Turns the result of one simulated boot into a text report for people or one JSON object for
 * tools, and prints the firmware's steps while the boot still runs. StepPrinter hooks the board's
 * POST code callback, so it has to exist before the boot starts. PrintReport and JsonReport read
 * the machine and the BootResult afterwards, while the machine still holds the state of that boot.
 * They share the helpers for mode, training errors and traffic, so a change there shows in both
 * outputs.
 */
#include "sim/boardsim/report.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "sim/board/compensation.h"
#include "sim/board/ddr_channel.h"
#include "sim/board/dimm_supply.h"
#include "sim/board/dram.h"
#include "sim/board/system_memory.h"
#include "sim/boardsim/margin_chart.h"
#include "sim/boardsim/memory_summary.h"
#include "sim/boardsim/step_names.h"

namespace sim {
namespace {

double Milliseconds(u64 nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

// Pool records are HOBs too.
u64 PoolBytes(Machine& machine) {
  // The first HOB holds the end address of the list, so a list at 0x1000 that ends at 0x1A00
  // counts 2560 bytes.
  return reinterpret_cast<vey::HandoffHob*>(machine.HobList())->EndOfHobList - machine.Outcome().HobList.Address;
}

// An S3 resume leaves no HOB that says so.
std::string ModeTaken(Machine& machine) {
  constexpr const char* Modes[] = {"cold", "warm", "s3", "fast"};
  // This test has to come first: without it a resume would fall through to the platform data HOB
  // below and could be reported as "cold".
  if (reinterpret_cast<vey::HandoffHob*>(machine.HobList())->BootMode == vey::PiBootMode::S3Resume) return "s3";
  const auto* hob = machine.FindHob<vey::MemInitPlatformDataHob>();
  // With no such HOB, or with no memory installed, the answer is "cold". The remainder keeps an
  // odd value inside the four names: 5 would read as "warm".
  return hob != nullptr && machine.Outcome().MemoryLength != 0 ? Modes[std::to_underlying(hob->BootMode) % 4] : "cold";
}

// A fatal error shows the last code again, with bit 7 set.
std::string FailedStep(const BootResult& boot) {
  std::vector<u16> codes = boot.PostCodes();
  // Codes that end in DD20, DDA0 lose the last one, so the report names "SPD processing" and not
  // "fatal error". An end such as DD24, DDFE stays as it is, since DDFE is not DD24 with bit 7
  // set.
  if (codes.size() > 1 && codes.back() == (codes[codes.size() - 2] | 0x80)) codes.pop_back();
  return codes.empty() ? "start" : fmt::format("{} (POST {:04X})", StepName(codes.back()), codes.back());
}

// A POST code names only the step. These are the ways of fitting modules that make that step fail.
std::string_view FittingHint(Machine& machine, const BootResult& boot) {
  constexpr u16 SpdProcessingFailed = 0xDDA0, JedecInitFailed = 0xDDA6, NoUsableModule = 0xDDFE;
  constexpr u8 OneSlotBoardTypes[] = {0, 2, 5, 6};
  // The codes are compared as recorded, not shortened as in FailedStep: 0xDDA6 is the JEDEC init
  // code 0xDD26 with bit 7 set.
  const std::vector<u16> codes = boot.PostCodes();
  if (codes.empty()) return {};
  const Dram& dram = machine.Board.Get<Dram>();
  const bool oneSlot = std::ranges::count(OneSlotBoardTypes, machine.Policy<vey::HostBridgePreMemConfig>().BoardType);

  for (unsigned channel = 0; channel < Dram::Channels; ++channel) {
    for (unsigned dimm = 0; dimm < 2; ++dimm) {
      // Ranks are numbered two to a module, so rank 0 or rank 2 tells whether the module is there.
      // The first present module that fits the failure decides the hint.
      const DramRank& rank = dram.Rank(channel, 2 * dimm);
      if (!rank.Present) continue;
      if (codes.back() == NoUsableModule && rank.Needs1500Mv) return "DDR3 modules must be able to run at 1.35 V.";
      // A module that needs 1.5 V is left out of the comparison of technologies.
      if (codes.back() == SpdProcessingFailed && !rank.Needs1500Mv && rank.Type != dram.Type())
        return "All modules must be of one technology.";
      if (codes.back() == JedecInitFailed && oneSlot && dimm == 1)
        return "This board has terminations for one module a channel: use slots 0 and 2 only.";
    }
  }
  // An empty hint makes PrintReport leave the line out.
  return {};
}

bool TrafficOk(Machine& machine) { return machine.Board.Get<SystemMemory>().TrafficOk(); }

void PrintMemory(Machine& machine) {
  const MemorySummary memory = SummarizeMemory(machine);
  fmt::print("\n  {} MB of {}-{}{}, CL {}, tRCD {}, tRAS {}; traffic {}\n", memory.SizeMb, memory.Technology,
             memory.DataRate, memory.Ecc ? " with ECC" : "", memory.Cl, memory.Trcd, memory.Tras,
             TrafficOk(machine) ? "ok" : "FAILS");
  for (const std::string& module : DescribeModules(machine)) fmt::print("    {}\n", module);
}

// Null after a boot that failed.
nlohmann::ordered_json MemoryJson(Machine& machine, const BootResult& boot) {
  // Becomes a JSON null, so the "memory" key stays in the report, and no summary is made of memory
  // that was not set up.
  if (!boot.Succeeded()) return nullptr;
  const MemorySummary memory = SummarizeMemory(machine);
  return {{"technology", memory.Technology},
          {"data_rate", memory.DataRate},
          {"size_mb", memory.SizeMb},
          {"ecc", memory.Ecc},
          {"cl", memory.Cl},
          {"trcd", memory.Trcd},
          {"tras", memory.Tras}};
}

nlohmann::ordered_json WorstErrors(Machine& machine) {
  const TrainingErrors worst = machine.Board.Get<DdrChannel>().WorstErrors();
  // Rounds to one decimal: 2.34 becomes 23.4, then 23, then 2.3.
  const auto tenths = [](double steps) { return std::round(10 * steps) / 10; };
  return {
      {"receive_enable", tenths(worst.ReceiveEnable)},
      {"write_strobe", tenths(worst.WriteStrobe)},
      {"read_timing", tenths(worst.ReadTiming)},
      {"write_timing", tenths(worst.WriteTiming)},
      {"read_vref", tenths(worst.ReadVref)},
      {"write_vref", tenths(worst.WriteVref)},
      {"command", tenths(worst.Command)},
      {"control", tenths(worst.Control)},
  };
}

nlohmann::ordered_json SlackJson(Machine& machine) {
  // Both arrays are made up front, so that both keys appear even when one of them gets no entries.
  nlohmann::ordered_json slack = {{"turnarounds", nlohmann::ordered_json::array()},
                                  {"round_trip", nlohmann::ordered_json::array()}};
  for (const Slack& gap : machine.Board.Get<DdrChannel>().Slacks()) {
    nlohmann::ordered_json entry = {{"channel", gap.Channel}};
    // A gap with a rank is a round trip and is known by that rank; one without is a turnaround and
    // is known by its name.
    if (gap.Rank) {
      entry["rank"] = *gap.Rank;
    } else {
      entry["gap"] = gap.Name;
    }
    entry.update({{"value", gap.Value}, {"floor", gap.Floor}, {"slack", gap.Value - gap.Floor}});
    slack[gap.Rank ? "round_trip" : "turnarounds"].push_back(entry);
  }
  return slack;
}

// A line of entries for each channel, wrapped.
void PrintSlack(Machine& machine) {
  constexpr std::size_t Width = 118;
  // Starts empty, which differs from every channel number, so the first gap also prints a heading.
  // Gaps need to arrive grouped by channel, or headings would repeat.
  std::optional<unsigned> channel;
  std::string line;
  const auto flush = [&] {
    if (!line.empty()) fmt::print("{}\n", line);
    line.clear();
  };
  for (const Slack& gap : machine.Board.Get<DdrChannel>().Slacks()) {
    if (gap.Channel != channel) {
      // The pending line belongs to the previous channel and has to go out before the new heading.
      flush();
      fmt::print("\n  Slack over the floors on channel {}, as slack (value/floor):\n", gap.Channel);
      channel = gap.Channel;
    }
    const std::string name = gap.Rank ? fmt::format("round_trip[{}]", *gap.Rank) : std::string(gap.Name);
    const std::string entry = fmt::format("{} {} ({}/{})", name, gap.Value - gap.Floor, gap.Value, gap.Floor);
    // The 2 stands for the separator. After a line of 100 characters an entry of 16 still fits, at
    // 118, and one of 17 starts a new line.
    if (line.size() + entry.size() + 2 > Width) flush();
    line += (line.empty() ? "    " : ", ") + entry;
  }
  // The last line is still pending when the loop ends.
  flush();
}

void PrintBrokenRules(Machine& machine) {
  for (const std::string& rule : machine.Board.Get<DdrChannel>().BrokenTimingRules())
    fmt::print("  DRAM rule broken: {}\n", rule);
}

nlohmann::ordered_json Corners(Machine& machine) {
  nlohmann::ordered_json corners = nlohmann::ordered_json::array();
  for (const std::string_view corner : machine.Board.Get<DdrChannel>().Corners()) corners.push_back(corner);
  // This corner comes from the compensation device and not from the DDR channel, so it is added by
  // hand.
  if (machine.Board.Get<Compensation>().CodeNearFieldEnd) corners.push_back("compensation code near a field end");
  return corners;
}

void PrintTraining(Machine& machine) {
  fmt::print("\n{}\n  Worst distance from the truth:", MarginChart(machine.Board.Get<DdrChannel>()));
  // Kept in a variable because items() refers to the object it is called on, which has to live as
  // long as the loop.
  const nlohmann::ordered_json errors = WorstErrors(machine);
  for (const auto& [name, steps] : errors.items()) fmt::print(" {} {}", name, steps.get<double>());
  fmt::print("\n");
  PrintSlack(machine);
}

}  // namespace

// The callback captures this printer's address, so the printer must stay where it is until its
// destructor takes the callback away, and the board must outlive it.
StepPrinter::StepPrinter(Board& board) : board_(board) {
  board.OnPostCode = [this](u16 code) {
    // Steps are told apart by name, not by code. 0A01 followed by 0A02 is one "system agent" step,
    // shown with the first code and timed from it.
    if (StepName(code) == step_) return;
    EndStep();
    step_ = StepName(code);
    postCode_ = code;
    startNs_ = board_.Clock().NowNs();
  };
}

// No further code ends the last step, so it is printed here, with the time up to this moment.
StepPrinter::~StepPrinter() {
  EndStep();
  board_.OnPostCode = nullptr;
}

void StepPrinter::EndStep() {
  // Nothing has begun before the first POST code, so there is no step to print.
  if (step_.empty()) return;
  fmt::print("  {:04X}  {:<44}{:>10.2f} ms\n", postCode_, step_, Milliseconds(board_.Clock().NowNs() - startNs_));
  // Shows each step at once even when stdout is a pipe or a file, which the C library buffers in
  // blocks.
  std::fflush(stdout);
}

// Bus trouble is printed first, whatever the outcome. A failed boot then gets its step, broken
// DRAM rules and a hint, and returns before the parts that describe working memory.
void PrintReport(Machine& machine, const BootResult& boot) {
  for (const Cycle& cycle : boot.Recording.Unclaimed) fmt::print("  no device claims: {}\n", ToString(cycle));
  for (const auto& fault : boot.Recording.ProtocolFaults)
    fmt::print("  protocol fault: {}: {}\n", ToString(fault.Access), fault.Rule);
  // The recording counts more faults than it may keep: a count of 40 with 16 kept prints "and 24
  // protocol faults more".
  if (const u64 more = boot.Recording.ProtocolFaultCount - boot.Recording.ProtocolFaults.size(); more > 0)
    fmt::print("  and {} protocol faults more\n", more);
  if (!boot.Succeeded()) {
    fmt::print("\n  FAILED at {}: {}\n\n", FailedStep(boot), boot.Status);
    PrintBrokenRules(machine);
    if (const std::string_view hint = FittingHint(machine, boot); !hint.empty()) fmt::print("  {}\n\n", hint);
    return;
  }
  PrintMemory(machine);
  PrintBrokenRules(machine);
  // The margin chart, errors and slack are printed for a cold boot only; JsonReport gives errors
  // and slack for every mode.
  if (ModeTaken(machine) == "cold") PrintTraining(machine);
  for (const std::string& check : boot.EndState) fmt::print("\n  END STATE WRONG, {}", check);
  if (!boot.EndState.empty()) fmt::print("\n");
  fmt::print("\n  {} boot: {} after {:.1f} ms, {} bus accesses, {} resets", ModeTaken(machine), boot.Status,
             Milliseconds(boot.EndNs - boot.StartNs), boot.Recording.Accesses, boot.Resets.size());
  // An engine may have no figure for the stack, and then both reports leave it out instead of
  // showing zero.
  if (const auto stack = machine.Engine->StackBytes())
    fmt::print(", {} KiB of stack", vey::DivideRoundingUp(*stack, vey::KiB));
  fmt::print("\n\n");
}

// Unlike the text report this has no early return, so a failed boot yields the same main keys.
// Times are cut to whole microseconds, 1999 ns giving 1. The digest is a string of 16 hex digits,
// since many JSON readers keep numbers as doubles and would lose bits of a 64-bit value.
std::string JsonReport(Machine& machine, const BootResult& boot) {
  nlohmann::ordered_json report = {
      {"mode", ModeTaken(machine)},
      {"status", boot.Status},
      {"post_codes", boot.PostCodes()},
      {"resets", boot.Resets.size()},
      {"memory", MemoryJson(machine, boot)},
      {"traffic_ok", TrafficOk(machine)},
      {"dimm_supply_mv", machine.Board.Get<DimmSupply>().Millivolts()},
      {"end_state_ok", boot.Succeeded() && boot.EndState.empty()},
      {"end_state", boot.EndState},
      {"worst_error", WorstErrors(machine)},
      {"time_us", (boot.EndNs - boot.StartNs) / 1000},
      {"wait_us", boot.WaitedNs / 1000},
      {"accesses", boot.Recording.Accesses},
      {"pool_bytes", PoolBytes(machine)},
      {"trace_digest", fmt::format("{:016x}", boot.Recording.Digest)},
  };
  if (const auto stack = machine.Engine->StackBytes()) report["stack_bytes"] = *stack;
  report["corners"] = Corners(machine);
  // The first push_back turns a missing key into an array, so "unclaimed" is absent, not empty,
  // when there is nothing to list. The same goes for "protocol_faults".
  for (const Cycle& cycle : boot.Recording.Unclaimed) report["unclaimed"].push_back(ToString(cycle));
  report["dram_rules_broken"] = machine.Board.Get<DdrChannel>().BrokenTimingRules();
  report["slack"] = SlackJson(machine);
  if (boot.Recording.ProtocolFaultCount != 0) report["protocol_fault_count"] = boot.Recording.ProtocolFaultCount;
  for (const auto& fault : boot.Recording.ProtocolFaults) {
    report["protocol_faults"].push_back(fmt::format("{}: {}", ToString(fault.Access), fault.Rule));
  }
  return report.dump();
}

}  // namespace sim
