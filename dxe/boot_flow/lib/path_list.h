// Variables that hold a device path of several instances: the consoles, and the cache of partitions.
#pragma once

#include "uefi/device_path.h"
#include "uefi/variables.h"

namespace vey {

using PathList = PoolArray<PoolPath>;

// Empty when the variable is absent. InvalidParameter when it holds no device path.
Result<PathList> ReadPathList(const VariableId& id);

// An empty list deletes the variable.
Status WritePathList(const VariableId& id, u32 attributes, const PathList& list);

// Whether one instance is this path.
bool MatchDevicePaths(const PathList& list, DevicePath path);

// Removes the instances that start with the path, and those that it starts with.
void DeletePartialMatchInstances(PathList& list, DevicePath path);

}  // namespace vey
