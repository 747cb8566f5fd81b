// What the present settings of the processor and of the DRAMs come to, in ohms.
#pragma once

#include <optional>

#include "pei/memory_init/context.h"
#include "pei/memory_init/dram/impedance_fields.h"

namespace vey::mem {

// Values to assume in place of those in force.
struct ImpedanceTrial {
  std::optional<i8> Offset;
  std::optional<u8> CompCode;
};

// Of OptDriveOffsets, OptTxEqualization (OhmsOff without any) or OptOdtOffsets; 0 for another code.
u16 GetCpuImpedance(MemInitContext& context, Lane lane, u8 rank, OptSettingCode type, ImpedanceTrial trial = {});

// Of OptDramRttWr, OptDramRttNom, OptDramRttPark or OptDramDrive, from the rank's mode registers or from the trial
// value. An Rtt_WR that is not in use gives 0; whatever else is off or does not apply gives OhmsOff.
u16 GetDramImpedance(const MemInitContext& context, u8 channel, u8 rank, OptSettingCode code,
                     std::optional<u8> trial = {});

}  // namespace vey::mem
