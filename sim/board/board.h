// The simulated board. It sees bus cycles and nothing else of the firmware.
#pragma once

#include <list>
#include <memory>
#include <typeinfo>

#include "sim/board/clock.h"
#include "sim/board/description.h"
#include "sim/board/register_file.h"

namespace sim {

class Device {
 public:
  virtual ~Device() = default;

  // Returns true when the cycle is this device's, and then fills in the value of a read.
  virtual bool Decode(Cycle&) { return false; }
  // Register files made by Board::NewRegisters have been reset already.
  virtual void Reset(ResetKind) {}
  // The processor has stopped. A device that would reset the board sooner or later does so now.
  virtual void OnHalt() {}
};

// Thrown through the firmware when the processor stops running it.
struct Stopped {
  enum { Reset, PowerOff, Halt, Crash } Cause;
  ResetKind Kind = ResetKind::Cold;
  std::string Detail;
};

// What the firmware has done since Board::StartRecording.
struct Recording {
  struct PostCode {
    u16 Code;
    u64 TimeNs;
  };
  // An access that a device took in the wrong order: what real hardware would do then is undefined.
  struct ProtocolFault {
    Cycle Access;
    std::string Rule;
  };
  std::vector<PostCode> PostCodes;
  std::vector<Cycle> Unclaimed;               // the first few
  std::vector<ProtocolFault> ProtocolFaults;  // the first few
  u64 ProtocolFaultCount = 0;
  u64 Accesses = 0;
  u64 Digest = 0;
};

class Board {
 public:
  explicit Board(sim::Description description);

  const sim::Description& Description() const { return description_; }
  bool HasFault(std::string_view name) const { return description_.Faults.contains(name); }
  sim::Clock& Clock() { return clock_; }
  RegisterFile& NewRegisters(u32 size) { return registerFiles_.emplace_back(size); }

  // A device that was fitted earlier. Looks through them all: keep the reference.
  template <typename T>
  T& Get() const {
    for (const auto& device : devices_) {
      if (auto* found = dynamic_cast<T*>(device.get())) return *found;
    }
    throw std::logic_error(std::string("the board has no ") + typeid(T).name());
  }

  template <typename T>
  T& Fit(auto&&... arguments) {
    auto device = std::make_unique<T>(*this, std::forward<decltype(arguments)>(arguments)...);
    T& fitted = *device;
    devices_.push_back(std::move(device));
    return fitted;
  }

  // --- The processor's side. An access that no device claims is recorded, and reads all ones.

  u64 Read(Space space, u32 address, u8 size);
  void Write(Space space, u32 address, u8 size, u64 value);
  // For an instruction that takes time but makes no cycle.
  void Spend() { clock_.Charge(false, 0); }
  [[noreturn]] void Halt();

  // --- The devices' side

  [[noreturn]] void RequestReset(ResetKind kind) { throw Stopped{Stopped::Reset, kind}; }
  [[noreturn]] void PowerOff() { throw Stopped{Stopped::PowerOff}; }
  void ShowPostCode(u16 code);
  // The access under way breaks the device's protocol: a command before its data, a doorbell rung twice, a
  // register written while its unit is busy.
  void ProtocolFault(std::string_view rule);

  // --- The runner's side

  void Reset(ResetKind kind);
  void StartRecording();
  const sim::Recording& Recording() const { return recording_; }

  // They see a write before the devices do, and a read after. A test may change the value of either.
  std::vector<std::function<void(Cycle&)>> Observers;
  std::function<void(u16)> OnPostCode;
  // Ends the boot at the first protocol fault, as the tests want it.
  bool StopAtProtocolFault = false;

 private:
  void Run(Cycle& cycle);

  sim::Description description_;
  sim::Clock clock_;
  std::list<RegisterFile> registerFiles_;
  std::vector<std::unique_ptr<Device>> devices_;
  sim::Recording recording_;
  const Cycle* current_ = nullptr;
  u64 giveUpNs_ = ~u64{0};
};

// Fits every device, in the order in which they decode.
void FitDevices(Board& board);

std::string ToString(const Cycle& cycle);

}  // namespace sim
