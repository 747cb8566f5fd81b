// What the tests of the pre-memory module stand on.
#pragma once

#include "pei/memory_init/step_gate.h"
#include "sim/boardsim/machine.h"

namespace vey::test {

inline constexpr const char* AllBoards[] = {"desktop-ddr4", "desktop-ddr3l", "mobile-ddr4", "mobile-lpddr3"};

std::filesystem::path SourceFolder();
// Without the PEG preset search: the tests that are about it turn it on.
sim::BoardFile LoadBoard(std::string_view name = "desktop-ddr4");
// A board of tests/images that takes a path that no stock board takes.
sim::BoardFile LoadFixture(std::string_view name);

// All that is wrong with a boot, a line each: a status other than success, the end state's failed checks, the
// protocol faults and every access that no device claimed. A read that nothing claims returns all ones, which a
// firmware may take for a device's answer, and a write that nothing claims is lost, so a sound boot makes none.
std::vector<std::string> Faults(const sim::BootResult& boot);

// A machine on the native engine, with ways for a test to get inside the boot.
class Bench : public sim::Machine {
 public:
  // A protocol fault ends the boot, with the access and the rule in the status.
  explicit Bench(const sim::BoardFile& file = LoadBoard()) : Machine(file, sim::EngineKind::Native) {
    Board.StopAtProtocolFault = true;
  }

  // Runs `code` as a PEI module in the place of SiliconInitPei, once the policy is installed.
  sim::BootResult RunAlone(std::function<void()> code);

  // Boots up to the end of silicon init, and runs `code` in the place of all that follows.
  sim::BootResult RunAfterSiliconInit(std::function<void()> code, sim::PowerEvent event = sim::PowerEvent::Cold);

  // Boots with `checkpoint` as the platform's checkpoint service: true skips the step.
  using Checkpoint = std::function<bool(mem::MemInitContext&, mem::MemInitStepId)>;
  sim::BootResult BootWithCheckpoint(Checkpoint checkpoint, sim::PowerEvent event = sim::PowerEvent::Cold);

  // Boots until memory init is about to run this step, runs `code` and ends the boot.
  sim::BootResult RunBeforeStep(mem::MemInitStepId step, std::function<void(mem::MemInitContext&)> code,
                                sim::PowerEvent event = sim::PowerEvent::Cold);

  // The status of a boot that one of the Run functions ended.
  static constexpr const char* Ended = "ended by the test";

  // From now on, collects the writes that fall into a range.
  const std::vector<sim::Cycle>& WatchWrites(sim::Space space, u32 base, u32 length);

 private:
  sim::BootResult BootWithModule(std::function<void()> entry, std::function<void()> onPolicy, sim::PowerEvent event);

  std::list<std::vector<sim::Cycle>> watched_;
};

}  // namespace vey::test
