// The Management Engine: its PCI functions, its status, and the messages that it knows.
#pragma once

#include "sim/board/heci.h"

namespace sim {

class Me : public Device {
 public:
  static constexpr u32 UmaMb = 32;

  explicit Me(Board& board);

  bool Decode(Cycle& cycle) override;
  void Reset(ResetKind kind) override;

  HeciFunction Heci1;  // only this one has a client
  HeciFunction Heci2;
  HeciFunction Heci3;
  u16 ChipsetInitVersion;
  std::optional<u32> DramInitDone;  // the data of that message, since the last reset

  // Wishes for a reset. Any reset but the one at power-on satisfies them.
  u8 DramInitDoneAction = 0;
  bool WantsOverclockingReset = false;
  bool WantsWarmReset = false;

 private:
  void Answer(const HeciFunction::Message& message);
};

}  // namespace sim
