// The record that lets a fast, warm or S3 boot do without training.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// The CRC holds, and the record describes memory that a cold boot could have found.
bool IsSavedDataIntact(const MemInitSaveData& saved);

// True when the context's record does not fit this boot: made by another version, on another processor or, unless
// resuming, under another policy.
bool CheckSavedDataMatch(const MemInitContext& context, const MemoryConfig& config, MemInitBootMode mode);

// MemStatusSavedDataUnusable when the fuses or a DIMM are not those of the record.
MemInitStatus FastBootCheckStep(MemInitContext& context);

MemInitStatus SaveDataStep(MemInitContext& context);
MemInitStatus RestoreOutputsStep(MemInitContext& context);

// The identity was taken from the bytes of the DDR3 layout.
bool HasDdr3Identity(DdrTechnology technology, u8 spdMemoryType);

}  // namespace vey::mem
