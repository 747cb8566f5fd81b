#include "dxe/boot_flow/lib/enumeration.h"

#include "dxe/boot_flow/lib/descriptions.h"
#include "dxe/include/boot_policy.h"
#include "dxe/include/setup_variables.h"
#include "uefi/block_io.h"
#include "uefi/file_system.h"

namespace vey {
namespace {

struct DeviceKind {
  const Guid& Protocol;
  bool (*Selects)(Handle device);
  Result<PoolString> (*Describe)(Handle device);
  OptionClass Class;
};

template <bool Removable>
bool IsWholeDisk(Handle device) {
  const BlockIoMedia& media = *ProtocolOf<BlockIoProtocol>(device)->Media;
  return !media.LogicalPartition && media.Removable == Removable;
}

bool LacksBlockIo(Handle device) { return ProtocolOf<BlockIoProtocol>(device) == nullptr; }

Result<PoolString> DescribeFileSystem(Handle) { return Allocated(PoolString::CopyOf(u"UEFI Non-Block Boot Device")); }

constexpr DeviceKind LocalKinds[] = {
    {BlockIoProtocol::Id, IsWholeDisk<true>, DescribeBlockDevice, OptionClass::Removable},
    {BlockIoProtocol::Id, IsWholeDisk<false>, DescribeBlockDevice, OptionClass::Fixed},
    {SimpleFileSystemProtocol::Id, LacksBlockIo, DescribeFileSystem, OptionClass::Other},
};
constexpr DeviceKind NetworkKind{LoadFileProtocol::Id, [](Handle) { return true; }, DescribeLoadFileDevice,
                                 OptionClass::Other};

bool PassesFilter(DevicePath path) {
  const auto* filter = FindProtocol<BootOptionFilterProtocol>();
  bool allow = false;
  return filter == nullptr || (!IsError(filter->Check(path.Get(), &allow)) && allow);
}

Status AddDevices(BootOptionList& options, const DeviceKind& kind) {
  const auto devices = LocateHandles(kind.Protocol);
  RETURN_IF_ERROR(devices);
  for (Handle device : *devices) {
    const auto path = DevicePathOf(device);
    if (!path || !kind.Selects(device) || !PassesFilter(*path)) continue;
    const auto description = kind.Describe(device);
    RETURN_IF_ERROR(description);
    auto option = InitLoadOption(description->View(), *path, {}, kind.Class);
    RETURN_IF_ERROR(option);
    RETURN_IF_ERROR(options.Append(std::move(*option)));
  }
  return Status::Success;
}

}  // namespace

Result<BootOptionList> EnumerateBootOptions() {
  BootOptionList options;
  for (const DeviceKind& kind : LocalKinds) RETURN_IF_ERROR(AddDevices(options, kind));

  const auto switches = ReadVariableAs<BootOptions>();
  if (IsPassingError(StatusOf(switches))) return Failure(switches.error());
  if (switches && switches->IsNetworkBootEnabled()) RETURN_IF_ERROR(AddDevices(options, NetworkKind));
  return options;
}

}  // namespace vey
