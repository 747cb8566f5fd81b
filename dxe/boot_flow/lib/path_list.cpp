#include "dxe/boot_flow/lib/path_list.h"

#include "dxe/boot_flow/lib/path_queries.h"

namespace vey {

Result<PathList> ReadPathList(const VariableId& id) {
  const auto variable = ReadVariable(id);
  if (StatusOf(variable) == Status::NotFound) return {};
  RETURN_IF_ERROR(variable);
  auto rest = DevicePath::Parse(variable->Data);
  if (!rest) return Failure(Status::InvalidParameter);

  PathList list;
  while (!rest->IsEmpty()) {
    const DevicePathNode* separator = rest->Find(NodeKind::EndOfInstance);
    const ByteView nodes = separator != nullptr ? rest->Before(*separator) : rest->NodeBytes();
    rest = separator != nullptr ? DevicePath::After(*separator) : DevicePath();
    if (nodes.empty()) continue;
    auto instance = PoolPath::Join({nodes});
    RETURN_IF_ERROR(instance);
    RETURN_IF_ERROR(list.Append(std::move(*instance)));
  }
  return list;
}

Status WritePathList(const VariableId& id, u32 attributes, const PathList& list) {
  usize size = 0;
  for (const PoolPath& instance : list) size += instance.View().Bytes().size();
  const auto data = PoolBytes::Allocate(size);
  RETURN_IF_ERROR(data);

  ByteWriter writer(*data);
  for (const PoolPath& instance : list) {
    writer.Append(instance.View().NodeBytes());
    writer.Write(
        DevicePathNode{&instance + 1 == list.end() ? NodeKind::End : NodeKind::EndOfInstance, sizeof(EndNode)});
  }
  return WriteVariable(id, attributes, *data);
}

bool MatchDevicePaths(const PathList& list, DevicePath path) {
  return std::ranges::any_of(list, [&](DevicePath instance) { return DevicePathEqual(instance, path); });
}

void DeletePartialMatchInstances(PathList& list, DevicePath path) {
  list.EraseIf([&](DevicePath instance) {
    return instance.StartsWith(path.NodeBytes()) || path.StartsWith(instance.NodeBytes());
  });
}

}  // namespace vey
