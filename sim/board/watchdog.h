// The PCH's overclocking watchdog.
#pragma once

#include "sim/board/board.h"

namespace sim {

class Watchdog : public Device {
 public:
  explicit Watchdog(Board& board);

  void OnHalt() override;

  u32& Control;

 private:
  void Reload();
  bool IsRunning() const;
  [[noreturn]] void Expire();

  Board& board_;
  u64 deadlineNs_ = 0;
  // Set by the first Reload and never cleared, so that later ones do not add another bus observer.
  bool watchesBus_ = false;
};

}  // namespace sim
