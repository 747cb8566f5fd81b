// The link between the system agent and the PCH, with both its ends.
#pragma once

#include "sim/board/board.h"
#include "sim/board/link_coefficients.h"

namespace sim {

class Dmi : public Device {
 public:
  static constexpr u32 PchLinkCapabilities = 0x21A4;  // of the PCH's end: the top speed in bits 3:0

  explicit Dmi(Board& board);

  void Reset(ResetKind kind) override;

  u8 Speed() const { return speed_; }
  std::optional<u64> TrainedAtNs() const { return trainedAtNs_; }  // the last time since the reset

  RegisterFile& ProcessorEnd;
  RegisterFile& PchEnd;
  LinkCoefficients Coefficients;
  bool Stuck = false;  // training, equalization and the negotiation of channels never end

 private:
  void Retrain();
  void ModelChannel(u32 processorControl, u32 pchControl);

  const Clock& clock_;
  u8 speed_ = 1;
  std::optional<u64> trainedAtNs_;
  int busyReads_ = 0;
};

}  // namespace sim
