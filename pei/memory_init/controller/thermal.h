// What the controller needs to estimate the power and temperature of the DIMMs.
#pragma once

#include "pei/memory_init/controller/energy_tables.h"

namespace vey::mem {

void ComputeDimmEnergyValues(MemInitContext& context, const EnergyTables& tables = DimmEnergyTables);

// From the policy. Memory init only exports it.
void ProgramMemoryThermalRegisters(MemInitContext& context);

}  // namespace vey::mem
