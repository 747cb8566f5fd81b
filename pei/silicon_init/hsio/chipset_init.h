// ChipsetInit: the PHY settings of a PCH stepping. The ME loads its own copy, and the two must be of one version.
#pragma once

#include <span>

#include "pei/silicon_init/hsio/lanes.h"

namespace vey {

struct [[gnu::packed]] HsioTableEntry {
  u8 Port;
  std::array<u8, 3> Reserved1;
  u32 Value;
  u16 Offset;
  LaneOwner Owner;  // counts only in a per-lane row
  u8 Reserved11;
};
static_assert(sizeof(HsioTableEntry) == 12);

// Success lets the lanes be programmed. Unsupported when there is no table for this PCH, or when the ME has another
// version; DMI is then held to Gen1. Aborted when ChipsetInitVersionHob cannot be built.
Status CheckChipsetInitVersion();

// Leaves out each per-lane row whose PHY has no lane of the row's owner.
void HsioWriteTable(std::span<const HsioTableEntry> rows);

// The table for this PCH, then the fixes that no table can express.
void HsioProgramLanes();

}  // namespace vey
