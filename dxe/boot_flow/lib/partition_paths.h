// Operating systems name a partition without saying where its disk is. Finding the disk means starting every device,
// so the answers are kept in a variable.
#pragma once

#include "uefi/device_path.h"
#include "uefi/variables.h"

namespace vey {

inline constexpr VariableId HddpVariable{u"HDDP", "FAB7E9E1-39DD-4F2B-8408-E20E906CB6DE"_guid};

inline bool IsShortFormPartitionPath(DevicePath path) { return path.StartsWith(NodeKind::HardDrive); }

// The full path, from the cache or by a search. NotFound when no disk has the partition, or the path is no short form.
Result<PoolPath> ExpandPartitionPath(DevicePath path);

// The full path of a short form, and a copy of any other.
Result<PoolPath> ExpandHddpShortForm(DevicePath path);

// Only asks the cache: it starts no device and writes nothing.
Result<PoolPath> LookupHddpCache(DevicePath path);

}  // namespace vey
