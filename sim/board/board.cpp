/*
 * Carries the firmware's accesses to the simulated devices and records the boot. Read and Write
 * build a Cycle for Run, which offers it to the devices in fitting order until one claims it, then
 * charges its time and checks the limits. A boot ends by a Stopped exception that unwinds through
 * the firmware. Reset leaves the recording and the clock alone; StartRecording begins a new
 * record.
 */
#include "sim/board/board.h"

#include <fmt/core.h>

namespace sim {
namespace {

constexpr usize MaxUnclaimed = 16;
constexpr usize MaxProtocolFaults = 16;

// Far beyond any boot: the firmware hangs.
constexpr u64 MaxAccesses = 400'000'000;
constexpr u64 MaxBootNs = 3600'000'000'000;

// Depends on the order of the words, so the same accesses in another order give another digest.
u64 Mix(u64 digest, u64 word) {
  digest = (digest ^ word) * 0x9E3779B97F4A7C15;
  return digest ^ digest >> 29;
}

}  // namespace

Board::Board(sim::Description description) : description_(std::move(description)) {
  // Devices come first, because Reset walks through them and their register files.
  FitDevices(*this);
  Reset(ResetKind::PowerOn);
}

u64 Board::Read(Space space, u32 address, u8 size) {
  // Starts as all ones of the access size, 0xFF for one byte, which is what an unclaimed read
  // returns. The size must be 1 to 8.
  Cycle cycle{space, false, size, address, ~u64{0} >> (64 - 8 * size)};
  Run(cycle);
  return cycle.Value;
}

void Board::Write(Space space, u32 address, u8 size, u64 value) {
  Cycle cycle{space, true, size, address, value};
  Run(cycle);
}

void Board::Run(Cycle& cycle) {
  const auto record = [&] {
    for (const auto& observer : Observers) observer(cycle);
    const u64 kind = std::to_underlying(cycle.Space) << 8 | cycle.Write << 4 | cycle.Size;
    recording_.Digest = Mix(Mix(recording_.Digest, kind << 32 | cycle.Address), cycle.Value);
  };
  // A write may reset the board, and must be on record by then.
  if (cycle.Write) record();
  // A device that finds a protocol fault names this access, and may end the boot from inside it.
  struct Current {
    // Cleared by a destructor so that an exception from a device leaves no pointer to a dead
    // Cycle.
    const Cycle*& Slot;
    ~Current() { Slot = nullptr; }
  } current{current_ = &cycle};
  const bool claimed = std::ranges::any_of(devices_, [&](const auto& device) { return device->Decode(cycle); });
  if (!cycle.Write) record();

  if (!claimed && recording_.Unclaimed.size() < MaxUnclaimed) recording_.Unclaimed.push_back(cycle);
  clock_.Charge(!cycle.Write, cycle.Address);
  if (++recording_.Accesses > MaxAccesses || clock_.NowNs() > giveUpNs_) {
    throw Stopped{.Cause = Stopped::Crash, .Detail = "hangs at " + ToString(cycle)};
  }
}

void Board::Halt() {
  // A device may throw its own reset here, which then takes the place of the halt.
  for (const auto& device : devices_) device->OnHalt();
  throw Stopped{Stopped::Halt};
}

void Board::ShowPostCode(u16 code) {
  recording_.PostCodes.push_back({code, clock_.NowNs()});
  if (OnPostCode) OnPostCode(code);
}

void Board::ProtocolFault(std::string_view rule) {
  // Outside an access the fault is filed under an empty Cycle.
  const Cycle access = current_ != nullptr ? *current_ : Cycle{};
  ++recording_.ProtocolFaultCount;
  if (recording_.ProtocolFaults.size() < MaxProtocolFaults)
    recording_.ProtocolFaults.push_back({access, std::string(rule)});
  if (StopAtProtocolFault) {
    throw Stopped{.Cause = Stopped::Crash, .Detail = fmt::format("protocol fault at {}: {}", ToString(access), rule)};
  }
}

void Board::Reset(ResetKind kind) {
  // Register files go first, so a device can put its own values on top of the defaults.
  for (RegisterFile& registers : registerFiles_) registers.Reset(kind);
  for (const auto& device : devices_) device->Reset(kind);
}

void Board::StartRecording() {
  recording_ = {};
  // Counted from now, since the clock runs on from one recording to the next.
  giveUpNs_ = clock_.NowNs() + MaxBootNs;
}

std::string ToString(const Cycle& cycle) {
  constexpr const char* Spaces[] = {"mem", "io ", "msr"};
  return fmt::format("{} {} {:08X} {:0{}X}", cycle.Write ? "write" : "read ", Spaces[std::to_underlying(cycle.Space)],
                     cycle.Address, cycle.Value, 2 * cycle.Size);
}

}  // namespace sim
