// boardsim: boots SiliconInitPei on a simulated board.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "sim/board/faults.h"
#include "sim/boardsim/input_error.h"
#include "sim/boardsim/report.h"
#include "sim/boardsim/spd_dump.h"

namespace sim {
namespace {

// The values are the process's exit status, 0, 1 and 2, as the help text lists them, so the order
// matters.
enum ExitStatus { AllBooted, BootFailed, BadInput };

// Also the list that --boots is checked against, so the lookup in Simulate finds each name that
// the parser let through.
const std::map<std::string, PowerEvent> PowerEvents = {
    {"cold", PowerEvent::Cold}, {"fast", PowerEvent::Fast}, {"warm", PowerEvent::Warm}, {"s3", PowerEvent::S3}};

// The initial values are the defaults. The parser writes straight into these members, so the
// object has to outlive the parse.
struct Options {
  std::string BoardFile;
  std::string Engine = "image";
  std::vector<std::string> Boots = {"cold"};
  u32 Seed = 1;
  std::vector<std::string> Modules;
  std::vector<std::string> Faults;
  std::string TraceFile;
  bool Json = false;
};

// CLI11's own range check prints the bounds of a double in full.
const CLI::Validator SeedRange(
    [](std::string& text) -> std::string {
      u32 value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      // Parsing must use up the whole text: "12x" stops at the x and is refused, as are "-1" and
      // 4294967296, which do not fit. An empty result tells CLI11 that the value is valid.
      if (error == std::errc{} && end == text.data() + text.size()) return {};
      return fmt::format("expected a number from 0 to {}", std::numeric_limits<u32>::max());
    },
    "", "seed");

void DeclareOptions(CLI::App& app, Options& options) {
  std::vector<std::string> faultNames;
  std::string faultList = "Faults:";
  // The longest name plus two spaces sets the column: with a longest name of 10 characters, each
  // effect starts 12 columns in.
  const usize column = std::ranges::max(Faults, {}, [](const Fault& fault) { return fault.Name.size(); }).Name.size();
  for (const auto& [name, effect] : Faults) {
    faultNames.emplace_back(name);
    faultList += fmt::format("\n  {:<{}}{}", name, column + 2, effect);
  }
  app.footer(faultList +
             "\n\nExit status: 0 when every boot succeeded, 1 when one failed, left the platform in a wrong state or "
             "broke a device's protocol, 2 for bad input.");

  app.add_option("BOARD.toml", options.BoardFile, "The board")->required();
  app.add_option("--engine", options.Engine, "The shipped image in a CPU emulator, or its sources built for the host")
      ->check(CLI::IsMember({"image", "native"}));
  // One argument may hold several events, as in "cold,warm". Without allow_extra_args(false) the
  // option would also swallow the arguments after it, such as the board file.
  app.add_option("--boots", options.Boots, "The power events, in order")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->check(CLI::IsMember(PowerEvents));
  app.add_option("--seed", options.Seed, "Draws what the firmware has to find out")->check(SeedRange);
  app.add_option("--spd", options.Modules, "Fits a module from a hex dump; slots not named are then empty")
      ->type_name("SLOT=FILE|none")
      ->allow_extra_args(false);
  // The empty description keeps CLI11 from printing all names beside the option; the footer
  // already lists them.
  app.add_option("--fault", options.Faults, "Breaks the board in one of the ways below")
      ->type_name("NAME")
      ->allow_extra_args(false)
      ->check(CLI::IsMember(faultNames).description(""));
  app.add_option("--trace", options.TraceFile, "Writes every bus access to this file")->type_name("FILE");
  app.add_flag("--json", options.Json, "Prints one JSON object in place of the report");
}

// Even one --spd empties all slots first, including those that the board file filled. If a slot is
// named twice, the last one wins.
void FitModules(Description& hardware, const std::vector<std::string>& modules) {
  if (!modules.empty()) hardware.Slots = {};
  for (const std::string& module : modules) {
    // The size is tested first, so the two index reads are in range. It also demands at least one
    // character after the equals sign.
    if (module.size() < 3 || module[0] < '0' || module[0] > '3' || module[1] != '=') {
      throw InputError("--spd " + module + ": expected SLOT=FILE or SLOT=none, with a slot from 0 to 3");
    }
    const std::string file = module.substr(2);
    hardware.Slots[module[0] - '0'] = file == "none" ? std::nullopt : std::optional(Module{ReadSpdDump(file)});
  }
}

// Every bus access, one line each. A write that fails is kept, to be reported once the boots are over.
class TraceFile {
 public:
  explicit TraceFile(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "w")) {
    if (!file_) throw InputError(fmt::format("{}: cannot be written: {}", path, std::strerror(errno)));
  }

  // Only the first error is kept, and nothing more is written after it.
  void Write(const Cycle& cycle) {
    if (error_ == 0 && std::fprintf(file_.get(), "%s\n", ToString(cycle).c_str()) < 0) error_ = errno;
  }

  void Close() {
    // Closing flushes what is still buffered, so a full disk may show only here. release() gives
    // up ownership first, or the destructor would close the file a second time.
    if (std::fclose(file_.release()) != 0 && error_ == 0) error_ = errno;
    if (error_ != 0) throw InputError(fmt::format("{}: the trace was not written: {}", path_, std::strerror(error_)));
  }

 private:
  // Closes the file when an exception keeps Close from being reached; a failure is then not
  // reported.
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::string path_;
  std::unique_ptr<std::FILE, Closer> file_;
  int error_ = 0;
};

// The options change the board description before the Machine is built from it. One Machine then
// goes through all boots, so a fast boot after a successful cold one can find saved training data.
ExitStatus Simulate(const Options& options) {
  BoardFile file = ReadBoardFile(options.BoardFile);
  file.Hardware.Seed = options.Seed;
  file.Hardware.Faults.insert(options.Faults.begin(), options.Faults.end());
  FitModules(file.Hardware, options.Modules);
  Machine machine(file, options.Engine == "image" ? EngineKind::Image : EngineKind::Native);

  std::optional<TraceFile> trace;
  if (!options.TraceFile.empty()) {
    trace.emplace(options.TraceFile);
    // Refers to the local trace, which therefore has to stay in place while the boots run.
    machine.Board.Observers.emplace_back([&](const Cycle& cycle) { trace->Write(cycle); });
  }

  ExitStatus exitStatus = AllBooted;
  std::vector<std::string> reports;
  for (const std::string& event : options.Boots) {
    std::optional<StepPrinter> steps;
    if (!options.Json) {
      fmt::print("{}, seed {}, {} engine: {}\n\n", file.Hardware.Name, options.Seed, options.Engine, event);
      // A printer for this boot alone, destroyed before the report is printed.
      steps.emplace(machine.Board);
    }
    const BootResult boot = machine.Boot(PowerEvents.at(event));
    steps.reset();
    // JSON reports are held back, so that standard output carries a single object.
    options.Json ? reports.push_back(JsonReport(machine, boot)) : PrintReport(machine, boot);
    // A failed boot does not end the loop; later events still run, and the status stays at failed.
    if (!boot.Sound()) exitStatus = BootFailed;
  }
  // Doubled braces print as one: two reports a and b give {"boots": [a, b]}.
  if (options.Json) fmt::print("{{\"boots\": [{}]}}\n", fmt::join(reports, ", "));
  // Comes after the reports, so they are printed even if the trace failed; that failure then makes
  // the exit status 2.
  if (trace) trace->Close();
  return exitStatus;
}

}  // namespace
}  // namespace sim

int main(int argc, char** argv) {
  CLI::App app("Boots SiliconInitPei on a simulated board.", "boardsim");
  sim::Options options;
  sim::DeclareOptions(app, options);
  try {
    app.parse(argc, argv);
    return sim::Simulate(options);
  } catch (const CLI::Success& help) {
    // Help counts as a CLI::Success, which is also a std::runtime_error. It has to be caught
    // first, or asking for help would end as bad input.
    return app.exit(help);
  } catch (const std::runtime_error& error) {
    // Covers the parser's errors as well as InputError, since both derive from std::runtime_error.
    fmt::print(stderr, "boardsim: {}\n", error.what());
    return sim::BadInput;
  }
}
