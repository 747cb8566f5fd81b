// The silicon policy: a table of GUID-tagged config blocks that the platform's policy module publishes.
#pragma once

#include "uefi/config_blocks.h"
#include "uefi/pei_services.h"

namespace vey {

struct SiliconPolicyPpi : ConfigBlockTable {
  static constexpr Guid Id = "C133FE57-17C7-4B09-8B3C-97C189D0AB8D"_guid;
};

// The block of the installed policy; the error is that of the PPI lookup, or NotFound for the block.
template <typename Block>
Result<Block*> LocateConfigBlock() {
  const auto policy = LocatePpi<SiliconPolicyPpi>();
  if (!policy) return Failure(policy.error());
  Block* block = FindConfigBlock<Block>(**policy);
  if (block == nullptr) return Failure(Status::NotFound);
  return block;
}

}  // namespace vey
