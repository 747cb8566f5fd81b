#include "dxe/boot_flow/lib/partition_paths.h"

#include "dxe/boot_flow/lib/connect.h"
#include "dxe/boot_flow/lib/path_list.h"
#include "dxe/boot_flow/lib/path_queries.h"
#include "uefi/block_io.h"
#include "uefi/services.h"

namespace vey {
namespace {

constexpr usize CacheCapacity = 12;

bool LeadsTo(DevicePath path, const HardDriveNode& wanted) {
  const auto* node = path.Find<HardDriveNode>();
  if (node == nullptr || node->TableType != wanted.TableType || node->SignatureType != wanted.SignatureType)
    return false;
  switch (wanted.SignatureType) {
    // This signature is the disk's, so only the number tells its partitions apart.
    case HardDriveNode::Scheme::Mbr:
      return node->Signature.Data1 == wanted.Signature.Data1 && node->PartitionNumber == wanted.PartitionNumber;
    case HardDriveNode::Scheme::Gpt: return node->Signature == wanted.Signature;
  }
  return false;
}

Result<PoolPath> FullPath(DevicePath partition, const HardDriveNode& shortForm) {
  return PoolPath::Join({partition.NodeBytes(), DevicePath::After(shortForm.Header).NodeBytes()});
}

// The stored cache may be another boot manager's, with attributes that refuse our write.
void WriteCache(const PathList& cache) {
  if (WritePathList(HddpVariable, VariableAttribute::All, cache) != Status::InvalidParameter) return;
  DeleteVariable(HddpVariable);
  WritePathList(HddpVariable, VariableAttribute::All, cache);
}

void MoveToFront(PathList& cache, PoolPath* entry) {
  for (; entry != cache.begin(); --entry) std::swap(entry[0], entry[-1]);
}

void Remember(PathList& cache, DevicePath partition) {
  auto copy = PoolPath::CopyOf(partition);
  if (!copy) return;
  DeletePartialMatchInstances(cache, partition);
  if (IsError(cache.Append(std::move(*copy)))) return;
  MoveToFront(cache, cache.end() - 1);
  cache.Shrink(CacheCapacity);
  WriteCache(cache);
}

}  // namespace

Result<PoolPath> ExpandPartitionPath(DevicePath path) {
  const auto* wanted = path.First<HardDriveNode>();
  if (wanted == nullptr) return Failure(Status::NotFound);

  auto stored = ReadPathList(HddpVariable);
  if (StatusOf(stored) == Status::InvalidParameter) DeleteVariable(HddpVariable);
  PathList cache = std::move(stored).value_or(PathList{});
  for (PoolPath& entry : cache) {
    if (!LeadsTo(entry, *wanted) || IsError(ConnectDevicePath(entry))) continue;
    if (&entry != cache.begin()) {
      MoveToFront(cache, &entry);
      WriteCache(cache);
    }
    return FullPath(cache[0], *wanted);
  }

  RETURN_IF_ERROR(ConnectAll());
  const auto disks = LocateHandles(BlockIoProtocol::Id);
  RETURN_IF_ERROR(disks);
  for (Handle disk : *disks) {
    const auto partition = DevicePathOf(disk);
    if (!partition || !LeadsTo(*partition, *wanted)) continue;
    Remember(cache, *partition);
    return FullPath(*partition, *wanted);
  }
  return Failure(Status::NotFound);
}

Result<PoolPath> ExpandHddpShortForm(DevicePath path) {
  return IsShortFormPartitionPath(path) ? ExpandPartitionPath(path) : PoolPath::CopyOf(path);
}

Result<PoolPath> LookupHddpCache(DevicePath path) {
  const auto* wanted = path.First<HardDriveNode>();
  if (wanted == nullptr) return Failure(Status::NotFound);
  const auto cache = ReadPathList(HddpVariable);
  RETURN_IF_ERROR(cache);
  for (const PoolPath& entry : *cache) {
    if (LeadsTo(entry, *wanted)) return FullPath(entry, *wanted);
  }
  return Failure(Status::NotFound);
}

}  // namespace vey
