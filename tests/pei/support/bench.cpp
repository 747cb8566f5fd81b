/*
 * Boots a simulated machine with a scripted module where silicon init would otherwise start.
 * BootWithModule puts two callbacks into the thread-local script, builds an engine around
 * ScriptedModule and boots; the module runs the first callback at once and the second when the
 * policy PPI is there. The Run functions hook in at that second callback or at a memory init
 * checkpoint, run the test's code and throw EndBoot, so the rest of the boot does not happen.
 */
#include "tests/pei/support/bench.h"

#include "pei/silicon_init/entry.h"

namespace vey::test {
namespace {

// A module's entry and its callbacks are plain functions, so what they are to do waits here.
thread_local struct {
  std::function<void()> Entry;
  std::function<void()> OnPolicy;
  Bench::Checkpoint Checkpoint;
} script;

// Registered after that of SiliconInitPei, it runs after it.
constexpr NotifyDescriptor PolicyNotify = DescribeNotify<SiliconPolicyPpi>(
    [](const PeiServices**, const NotifyDescriptor*, void*) {
      script.OnPolicy();
      return Status::Success;
    },
    PpiFlags::NotifyDispatch);

Status ScriptedModule(void*, const PeiServices**) {
  script.Entry();
  return NotifyPpi(PolicyNotify);
}

void EnterSiliconInit() { PeimEntry(nullptr, GetPeiServices()); }

// The text in Detail comes back as the boot's status, so a test that compares it with Ended can
// tell this stop from a real failure.
[[noreturn]] void EndBoot() { throw sim::Stopped{.Cause = sim::Stopped::Crash, .Detail = Bench::Ended}; }

}  // namespace

std::filesystem::path SourceFolder() { return sim::BuildFolder().parent_path(); }

sim::BoardFile LoadFixture(std::string_view name) {
  return sim::ReadBoardFile(SourceFolder() / "tests/images" / (std::string(name) + ".toml"));
}

sim::BoardFile LoadBoard(std::string_view name) {
  sim::BoardFile file = sim::ReadBoardFile(SourceFolder() / "boards" / (std::string(name) + ".toml"));
  auto& flags = file.Settings.Policy.Get<SaPcieConfig>().Flags;
  for (unsigned port = 0; port < 3; ++port) {
    flags.PegSettings = With(u32{flags.PegSettings}, SaPcieConfig::PortEqMode[port](0));
  }
  return file;
}

std::vector<std::string> Faults(const sim::BootResult& boot) {
  std::vector<std::string> faults;
  if (!boot.Succeeded()) faults.push_back("status: " + boot.Status);
  for (const std::string& check : boot.EndState) faults.push_back("end state: " + check);
  for (const auto& fault : boot.Recording.ProtocolFaults)
    faults.push_back("protocol fault: " + sim::ToString(fault.Access) + ": " + fault.Rule);
  // The recording may keep fewer faults than it counts: 12 counted and 10 kept give "2 more". The
  // subtraction is unsigned and relies on the count being no smaller than the list.
  if (const u64 more = boot.Recording.ProtocolFaultCount - boot.Recording.ProtocolFaults.size(); more > 0)
    faults.push_back("protocol faults: " + std::to_string(more) + " more");
  for (const sim::Cycle& cycle : boot.Recording.Unclaimed)
    faults.push_back("no device claims: " + sim::ToString(cycle));
  return faults;
}

sim::BootResult Bench::BootWithModule(std::function<void()> entry, std::function<void()> onPolicy,
                                      sim::PowerEvent event) {
  script.Entry = std::move(entry);
  script.OnPolicy = std::move(onPolicy);
  Engine = sim::MakeNativeEngine(Board, ScriptedModule);
  sim::BootResult result = Boot(event);
  // The engine stays in the machine, so a later plain Boot still enters ScriptedModule and needs a
  // script that acts like ordinary silicon init. The reset also drops callbacks that refer to
  // locals of the calling function.
  script = {EnterSiliconInit, [] {}};
  return result;
}

sim::BootResult Bench::RunAlone(std::function<void()> code) {
  return BootWithModule([] {}, [&] { code(), EndBoot(); }, sim::PowerEvent::Cold);
}

sim::BootResult Bench::RunAfterSiliconInit(std::function<void()> code, sim::PowerEvent event) {
  return BootWithModule(EnterSiliconInit, [&] { code(), EndBoot(); }, event);
}

sim::BootResult Bench::BootWithCheckpoint(Checkpoint checkpoint, sim::PowerEvent event) {
  script.Checkpoint = std::move(checkpoint);
  // HostCheckpoint is set to a lambda without captures, so it has to find the test's checkpoint
  // through the script.
  const auto replaceService = [] {
    LocateConfigBlock<MemoryHostCallsConfig>().value()->Calls.HostCheckpoint = [](auto* context, u32 step,
                                                                                  void*) -> u32 {
      return script.Checkpoint(*context, static_cast<mem::MemInitStepId>(step));
    };
  };
  return BootWithModule(EnterSiliconInit, replaceService, event);
}

sim::BootResult Bench::RunBeforeStep(mem::MemInitStepId step, std::function<void(mem::MemInitContext&)> code,
                                     sim::PowerEvent event) {
  bool reached = false;
  const auto checkpoint = [&](mem::MemInitContext& context, mem::MemInitStepId current) {
    // The flag is set before the code runs, so if that code makes the same step come round again,
    // the step simply runs. EndBoot throws, so the return below serves the other steps and skips
    // none.
    if (current == step && !std::exchange(reached, true)) code(context), EndBoot();
    return false;
  };
  return BootWithCheckpoint(checkpoint, event);
}

const std::vector<sim::Cycle>& Bench::WatchWrites(sim::Space space, u32 base, u32 length) {
  // A list does not move its elements when it grows, so the reference held by the observer and by
  // the caller stays valid while the bench lives. Writes pile up over later boots.
  std::vector<sim::Cycle>& writes = watched_.emplace_back();
  Board.Observers.emplace_back([=, &writes](const sim::Cycle& cycle) {
    if (cycle.Write && cycle.Hits(space, base, length)) writes.push_back(cycle);
  });
  return writes;
}

}  // namespace vey::test
