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
  // The version of the lane settings that its PCH's stepping is built for, and the version that the ME holds. A PCH
  // of a revision that is no known stepping has lanes built for no settings that the host can know.
  const u16 PchChipsetInit;
  const bool PchSteppingKnown;
  u16 ChipsetInitVersion;
  // The first answer to the host's question for that version since the last reset.
  struct ChipsetInitAnswer {
    u16 Version;
    u64 AtNs;
  };
  std::optional<ChipsetInitAnswer> ChipsetInitAnswered;
  std::optional<u32> DramInitDone;  // the data of that message, since the last reset

  // Whether its host interface is there and it answers messages at all.
  bool Answers() const { return Heci1.Function.Visible() && static_cast<bool>(Heci1.OnMessage); }

  // Wishes for a reset. Any reset but the one at power-on satisfies them.
  u8 DramInitDoneAction = 0;
  bool WantsOverclockingReset = false;
  bool WantsWarmReset = false;

 private:
  void Answer(const HeciFunction::Message& message);

  const Clock& clock_;
};

}  // namespace sim
