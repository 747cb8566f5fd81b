// The HOBs that describe system management RAM.
#pragma once

#include <span>

#include "pei/include/memory_hobs.h"
#include "uefi/status.h"

namespace vey::mem {

Status BuildSmramHob(std::span<const SmramDescriptor> regions);

// Sets the first page of the last region aside for the S3 resume: replaces the SMRAM HOB, and builds AcpiVariableHob.
void ReserveSmramForS3();

}  // namespace vey::mem
