// A board with its firmware and its flash, through one power event after another.
#pragma once

#include "sim/boardsim/board_file.h"
#include "sim/boardsim/engine.h"

namespace sim {

enum class EngineKind { Image, Native };

// Cold and Fast both switch the power on; before Cold, the saved training data are thrown away.
enum class PowerEvent { Cold, Fast, Warm, S3 };

struct BootResult {
  std::string Status;  // "EFI_SUCCESS", another EFI_STATUS, or what stopped the processor
  std::vector<ResetKind> Resets;
  sim::Recording Recording;           // over all its resets
  std::vector<std::string> EndState;  // the checks of a boot that succeeded that fail
  u64 StartNs, EndNs, WaitedNs;

  bool Succeeded() const { return Status == "EFI_SUCCESS"; }
  // It succeeded, left the platform as later phases need it, and kept every device's protocol.
  bool Sound() const { return Succeeded() && EndState.empty() && Recording.ProtocolFaultCount == 0; }
  std::vector<u16> PostCodes() const;
};

class Machine {
 public:
  Machine(const BoardFile& file, EngineKind kind);

  // Follows the resets that the firmware asks for.
  BootResult Boot(PowerEvent event = PowerEvent::Cold);

  // What the last boot left.
  const vey::platform::Outcome& Outcome() { return Engine->Outcome(); }
  vey::HobHeader* HobList() { return Engine->Resolve(Outcome().HobList); }
  template <typename Hob>
  Hob* FindHob() {
    return vey::FindHobData<Hob>(HobList());
  }
  template <typename Block>
  Block* FindConfigBlock() {
    return vey::FindConfigBlock<Block>(*Engine->Resolve(Outcome().Policy));
  }
  template <typename Ppi>
  bool HasPpi() {
    return std::ranges::count(std::span(Outcome().Ppis).first(Outcome().PpiCount), Ppi::Id) != 0;
  }

  // For the next boot.
  template <typename Block>
  Block& Policy() {
    return Settings.Policy.Get<Block>();
  }

  sim::Board Board;
  vey::platform::Settings Settings;
  std::unique_ptr<sim::Engine> Engine;

 private:
  void DescribeMemoryToFirmware();
  void ApplyPowerEvent(PowerEvent event);
  std::string RunToEnd(std::vector<ResetKind>& resets);
  void FinishBoot();
};

}  // namespace sim
