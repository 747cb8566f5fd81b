// The power management controller: ACPI registers, the PM timer, and the reset port.
#pragma once

#include "sim/board/pci.h"

namespace sim {

class Pmc : public Device {
 public:
  explicit Pmc(Board& board);

  bool Decode(Cycle& cycle) override;
  void Reset(ResetKind kind) override;

  // What a later boot phase does once memory is up, so that the next start is seen to be a warm one.
  void MarkDramInitialized();

  PciFunction& Function;
  RegisterFile& Acpi;
  RegisterFile& Pwrm;

 private:
  void OnResetPort(u8 value);

  Board& board_;
};

}  // namespace sim
