/*
 * Takes a board through one power event at a time. Boot resets the board, lets the engine run the
 * firmware through every reset it asks for, then checks the end state and saves what the next boot
 * may reuse. Settings is the memory between boots: it carries the saved training and equalization
 * data, and a boot mode that is put back to a full boot at the end of each one.
 */
#include "sim/boardsim/machine.h"

#include <fmt/core.h>

#include "sim/board/dram.h"
#include "sim/board/pmc.h"
#include "sim/boardsim/end_state.h"

namespace sim {
namespace {

// Eight resets are followed, which allows nine runs; a ninth reset ends the boot.
constexpr usize MaxResets = 8;

// A nonzero error gets its error bit back before the comparison, while zero stays success.
std::string StatusName(u32 error) {
  switch (static_cast<vey::Status>(error != 0 ? vey::StatusErrorBit | error : 0)) {
    case vey::Status::Success: return "EFI_SUCCESS";
    case vey::Status::InvalidParameter: return "EFI_INVALID_PARAMETER";
    case vey::Status::DeviceError: return "EFI_DEVICE_ERROR";
    case vey::Status::OutOfResources: return "EFI_OUT_OF_RESOURCES";
    case vey::Status::NotFound: return "EFI_NOT_FOUND";
    default: return fmt::format("EFI error {}", error);
  }
}

}  // namespace

std::vector<u16> BootResult::PostCodes() const {
  std::vector<u16> codes;
  for (const auto& post : Recording.PostCodes) codes.push_back(post.Code);
  return codes;
}

// The engine is built on the Board member, so Board has to be declared, and thus constructed,
// before Engine.
Machine::Machine(const BoardFile& file, EngineKind kind)
    : Board(file.Hardware),
      Settings(file.Settings),
      Engine(kind == EngineKind::Image ? MakeImageEngine(Board) : MakeNativeEngine(Board)) {
  Settings.RandomSeed = file.Hardware.Seed;
  DescribeMemoryToFirmware();
  if (Board.HasFault("training-off")) Policy<vey::MemoryConfig>().TrainingEnables = {};
}

void Machine::DescribeMemoryToFirmware() {
  const Description& hardware = Board.Description();
  for (unsigned slot = 0; slot < SlotCount; ++slot) {
    const auto& module = hardware.Slots[slot];
    const bool soldered = module && module->Soldered;
    // Address 0 marks a slot without an SPD to read over the bus; soldered memory gets its data
    // through Settings below. Other addresses move up by one bit, so 0x50 would become 0xA0.
    Policy<vey::HostBridgePreMemConfig>().SpdAddresses[slot] = soldered ? 0 : SpdAddress(slot) << 1;
    // Two slots to a channel: slot 3 is entry [1][1].
    if (soldered) Settings.SolderedSpd[slot / 2][slot % 2] = module->Spd;
  }
  // Memory init refuses this option with the other technologies, which --spd may have fitted.
  if (Board.Get<Dram>().Type() != DramType::Ddr4) Policy<vey::MemoryConfig>().CommandVrefOption = 0;
  for (usize channel = 0; channel < hardware.Wiring.size(); ++channel) {
    Settings.DqsMaps[channel] = hardware.Wiring[channel].DqsMap;
    Settings.CaByteMaps[channel] = hardware.Wiring[channel].CaByteMap;
  }
}

void Machine::ApplyPowerEvent(PowerEvent event) {
  // Indexed by PowerEvent, so both must keep the same order.
  constexpr ResetKind Resets[] = {ResetKind::PowerOn, ResetKind::PowerOn, ResetKind::Warm, ResetKind::Resume};
  Board.Reset(Resets[std::to_underlying(event)]);
  // Clearing the flags is enough; the old data stay but no longer count as saved.
  if (event == PowerEvent::Cold) Settings.HasSavedTraining = Settings.HasSavedEqualization = false;
  if (event == PowerEvent::S3) Settings.BootMode = vey::PiBootMode::S3Resume;
}

// Each pass is one run of the firmware. A run that returns or stops for good gives the status; a
// reset is noted, applied to the board and followed by another run.
std::string Machine::RunToEnd(std::vector<ResetKind>& resets) {
  while (resets.size() <= MaxResets) {
    try {
      Engine->Run(Settings);
      return StatusName(Outcome().Error);
    } catch (const Stopped& stop) {
      if (stop.Cause == Stopped::PowerOff) return "powered off";
      if (stop.Cause == Stopped::Halt) return "halted";
      if (stop.Cause == Stopped::Crash) return stop.Detail;
      resets.push_back(stop.Kind);
      Board.Reset(stop.Kind);
      // Only the first run after the S3 event is a resume; once the firmware resets, it boots in
      // full.
      if (Settings.BootMode == vey::PiBootMode::S3Resume) Settings.BootMode = vey::PiBootMode::FullConfiguration;
    }
  }
  return "resets without end";
}

// What the later boot phases of a real platform would do.
void Machine::FinishBoot() {
  Board.Get<Pmc>().MarkDramInitialized();
  if (const auto* hob = FindHob<vey::MemInitSaveDataHob>()) {
    // Copied, because the HOB lies in the engine's heap, which the next run uses again. A boot
    // that leaves no such HOB keeps the earlier data.
    Settings.SavedTraining = hob->Data;
    Settings.HasSavedTraining = true;
    // Flips one bit in the saved copy only, so the fault shows at the next boot that uses it.
    if (Board.HasFault("saved-data-corrupt")) Settings.SavedTraining.RegisterSetB[0] ^= 1;
  }
  if (const auto* hob = FindHob<vey::PegEqualizationHob>()) {
    Settings.SavedEqualization = *hob;
    Settings.HasSavedEqualization = true;
  }
}

BootResult Machine::Boot(PowerEvent event) {
  ApplyPowerEvent(event);
  // Starts after the power event's own reset, so the recording covers only what the firmware does.
  Board.StartRecording();
  // WaitedNs holds the starting count until the end: 500 at the start and 1700 at the end leave
  // 1200.
  BootResult result{.StartNs = Board.Clock().NowNs(), .WaitedNs = Board.Clock().WaitedNs()};
  result.Status = RunToEnd(result.Resets);
  result.Recording = Board.Recording();
  result.EndNs = Board.Clock().NowNs();
  result.WaitedNs = Board.Clock().WaitedNs() - result.WaitedNs;

  if (result.Succeeded()) {
    // Must come before FinishBoot, which marks DRAM as initialized and so changes the state that
    // the firmware left.
    result.EndState = CheckEndState(*this, event);
    FinishBoot();
  }
  Settings.BootMode = vey::PiBootMode::FullConfiguration;
  return result;
}

}  // namespace sim
