#pragma once

#include "uefi/pei_services.h"

namespace vey {

// Tells later phases that a fixed window exists, and that it is taken.
inline void ReportMmioWindow(u32 base, u32 length) {
  using namespace ResourceAttribute;
  BuildResourceDescriptorHob(ResourceType::MemoryMappedIo, Present | Initialized | Uncacheable, base, length);
  BuildMemoryAllocationHob(base, length, MemoryType::MemoryMappedIo);
}

}  // namespace vey
