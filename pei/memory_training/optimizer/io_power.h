// What the DDR IO's settings cost in power.
#pragma once

#include <span>

#include "pei/memory_training/optimizer/settings.h"

namespace vey::mem {

using IoPowerEstimate = IoPowerRecord::Figures;

// Settings to assume in place of those in force.
struct PowerTrial {
  std::span<const SettingValue> Settings;
  u8 CompCode;  // to which those of drive and termination are offsets
};

// Of one byte lane, while this rank is read and while it is written.
IoPowerEstimate EstimateIoPower(MemInitContext& context, Lane lane, u8 rank, const PowerTrial& trial = {});

// Records the mean power of a rank, over all its lanes: as the first figures until the first report is done, and then
// as the second.
void AverageIoPower(MemInitContext& context);

// Runs before the optimizers and after them; the second time it tells the controller how much they have saved.
MemInitStatus PowerSavingReportStep(MemInitContext& context);

}  // namespace vey::mem
