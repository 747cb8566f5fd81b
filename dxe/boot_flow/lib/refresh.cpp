#include "dxe/boot_flow/lib/refresh.h"

#include "dxe/boot_flow/lib/boot.h"
#include "dxe/boot_flow/lib/enumeration.h"
#include "dxe/boot_flow/lib/option_image.h"
#include "dxe/boot_flow/lib/partition_paths.h"
#include "dxe/include/bds_hooks.h"
#include "dxe/include/guids.h"
#include "uefi/block_io.h"
#include "uefi/file_system.h"
#include "uefi/services.h"

namespace vey {
namespace {

bool IsDescriptionExcluded(const BootLoadOption& option) {
  const auto* core = FindProtocol<BdsHookTable>();
  if (option.Bbs() != nullptr || core == nullptr || core->Excluded == nullptr) return false;
  return std::ranges::any_of(std::span(core->Excluded->Names, core->Excluded->Count),
                             [&](Text name) { return name == option.Description.View(); });
}

bool IsAutoCreated(const BootLoadOption& option) {
  return CompareBuffer(option.OptionalData, BytesOf(AutoCreatedOptionGuid));
}
bool IsRebound(const BootLoadOption& option) { return LoadOptionTail::Rebound.IsSet(option.Tail.Flags); }
bool IsStored(const BootLoadOption& option) { return VariableExists(OptionVariable(*option.OptionNumber)); }

bool HasMultiplierPort(DevicePath path) {
  const SataNode* sata = FindSataNode(path);
  return sata != nullptr && sata->MultiplierPort != 0;
}

Handle DeviceAt(const Guid& protocol, const BootLoadOption& option) {
  const auto found = LocateDevicePath(protocol, option.Path());
  return found && found->Rest.IsEmpty() ? found->Device : nullptr;
}

bool DevicePresentByBlockIo(const BootLoadOption& option) { return DeviceAt(BlockIoProtocol::Id, option) != nullptr; }
bool DevicePresentByLoadFile(const BootLoadOption& option) { return DeviceAt(LoadFileProtocol::Id, option) != nullptr; }
bool DevicePresentByFileSystem(const BootLoadOption& option) {
  return DeviceAt(SimpleFileSystemProtocol::Id, option) != nullptr && !DevicePresentByBlockIo(option);
}

void DeleteBootOption(u16 number) {
  const Status status = DeleteFromOrder(number);
  if (!IsError(status) || status == Status::NotFound) DeleteVariable(OptionVariable(number));
}

// A maker's option that no longer describes a device goes back to what the maker stored.
void RestoreBootOptionBackups(const BootOptionList& present) {
  for (const u16 number : ReadOptionOrder().value_or(PoolArray<u16>{})) {
    const auto option = GetBootOptionByNumber(number);
    if (!option || option->Bbs() != nullptr || !option->IsMakerManaged()) continue;
    if (std::ranges::any_of(present, [&](const auto& device) { return NameSameDevice(device, *option); })) continue;
    if (option->IsActive()) {
      RestoreBootOption(number);
    } else {
      DeleteFromOrder(number);
    }
  }
}

// The two lists of one refresh. A device leaves `present_` once a stored option is known to speak for it.
class Refresh {
 public:
  Refresh(BootOptionList present, BootOptionList stored) : present_(std::move(present)), stored_(std::move(stored)) {
    // The option of BootNext may be listed twice, and the second record would go stale.
    for (usize at = stored_.size(); at-- > 1;) {
      if (stored_[at].OptionNumber == stored_[0].OptionNumber) stored_.Erase(at);
    }
  }

  Status Run() {
    for (BootLoadOption& option : stored_) RETURN_IF_ERROR(RebindOrDrop(option));
    for (BootLoadOption& option : stored_) {
      if (option.IsMakerCreated()) option.Attributes = LoadOptionAttribute::Active(true);
    }
    for (const BootLoadOption& device : present_) RenameMakerOption(device);
    for (BootLoadOption& device : present_) {
      if (!IsCoveredByReboundOption(device) && FindLoadOption(device, stored_, CompareAttributes::Yes) == nullptr) {
        AddLoadOptionVariable(device);
      }
    }
    return Status::Success;
  }

 private:
  Status RebindOrDrop(BootLoadOption& option) {
    if (IsDescriptionExcluded(option) || option.Bbs() != nullptr) return Status::Success;
    if (IsShortFormPartitionPath(option.Path())) return RebindBootOption(option);
    if (IsAutoCreated(option) && !option.IsMakerCreated() &&
        FindLoadOption(option, present_, CompareAttributes::Yes) == nullptr) {
      DeleteFromOrder(*option.OptionNumber);
    }
    return Status::Success;
  }

  // An operating system's option finds its disk wherever that is plugged in, and takes the place of the disk's own.
  // Several may lie on one disk: each that can be loaded stays.
  Status RebindBootOption(BootLoadOption& option) {
    if (!IsStored(option)) return Status::Success;
    const auto image = GetLoadOptionImage(option.Path());
    if (StatusOf(image) == Status::OutOfResources) return Status::OutOfResources;
    if (!image) return RetireBootOption(option);

    const BootLoadOption* disk = FindDeviceUnder(image->Path);
    if (disk == nullptr) return Status::Success;
    if (const BootLoadOption* disksOwn = FindLoadOption(*disk, stored_, CompareAttributes::No)) {
      RemoveOptionAt(present_, disk);
      return TakePlaceOf(*disksOwn, option);
    }
    if (IsRebound(option) && HasMultiplierPort(image->Path)) RemoveOptionAt(present_, disk);
    return Status::Success;
  }

  const BootLoadOption* FindDeviceUnder(DevicePath path) const {
    for (const BootLoadOption& device : present_) {
      if (DevicePathEqual(device.Path(), path) || !NodesMatch(device.Path(), path)) continue;
      if (DevicePresentByBlockIo(device) || DevicePresentByFileSystem(device) || DevicePresentByLoadFile(device))
        return &device;
    }
    return nullptr;
  }

  // The disk's option waits in the other's backup, to come back when that can no longer be loaded.
  static Status TakePlaceOf(const BootLoadOption& disksOwn, BootLoadOption& option) {
    if (!disksOwn.IsMakerCreated()) RETURN_IF_ERROR(BackupBootOption(*disksOwn.OptionNumber, *option.OptionNumber));
    if (!IsRebound(option)) {
      option.Tail.Flags |= LoadOptionTail::Rebound.Mask;
      RETURN_IF_ERROR(LoadOptionToVariable(option));
    }
    if (!disksOwn.IsMakerCreated()) DeleteBootOption(*disksOwn.OptionNumber);
    return Status::Success;
  }

  Status RetireBootOption(BootLoadOption& option) {
    const u16 number = *option.OptionNumber;
    auto backup = VariableToLoadOption(OptionVariable::Backup(number));
    if (IsPassingError(StatusOf(backup))) return backup.error();

    const BootLoadOption* device = backup ? FindLoadOption(*backup, present_, CompareAttributes::No) : nullptr;
    if (backup && (backup->IsMakerCreated() || device != nullptr)) {
      RETURN_IF_ERROR(RestoreBootOption(number));
      if (!backup->IsMakerCreated()) RemoveOptionAt(present_, device);
      option = std::move(*backup);
      option.OptionNumber = number;
    } else if (!option.IsMakerCreated()) {
      DeleteBootOption(number);
      DeleteVariable(OptionVariable::Backup(number));
    }
    return Status::Success;
  }

  // The device at a maker's option has been exchanged for another.
  void RenameMakerOption(const BootLoadOption& device) {
    for (BootLoadOption& option : stored_) {
      const bool samePlace = option.Class() == device.Class() && option.Attributes == device.Attributes &&
                             DevicePathEqual(option.Path(), device.Path()) &&
                             CompareBuffer(option.OptionalData, device.OptionalData);
      if (!option.IsMakerManaged() || !samePlace || NameSameDevice(option, device) || IsDescriptionExcluded(option))
        continue;
      if (PoolString description = PoolString::CopyOf(device.Description.View())) {
        option.Description = std::move(description);
        LoadOptionToVariable(option);
      }
      return;
    }
  }

  bool IsCoveredByReboundOption(const BootLoadOption& device) const {
    return std::ranges::any_of(stored_, [&](const BootLoadOption& option) {
      if (!IsRebound(option) || !IsStored(option)) return false;
      const auto full = LookupHddpCache(option.Path());
      return full && NodesMatch(device.Path(), *full) && !HasMultiplierPort(*full);
    });
  }

  BootOptionList present_;
  BootOptionList stored_;
};

Status MarkAsAutoCreated(BootLoadOption& option) {
  auto mark = PoolBytes::CopyOf(BytesOf(AutoCreatedOptionGuid));
  RETURN_IF_ERROR(mark);
  option.OptionalData = std::move(*mark);
  return Status::Success;
}

}  // namespace

// It stops at the first sign that it does not see everything: going on would drop or double good options.
Status RefreshAllBootOptions() {
  if (!IsProtocolInstalled(FastBootOverrideGuid)) return Status::NotFound;
  auto present = EnumerateBootOptions();
  RETURN_IF_ERROR(present);
  RestoreBootOptionBackups(*present);
  auto stored = GetAllBootOptions();
  RETURN_IF_ERROR(stored);
  for (BootLoadOption& device : *present) RETURN_IF_ERROR(MarkAsAutoCreated(device));
  RETURN_IF_ERROR(Refresh(std::move(*present), std::move(*stored)).Run());

  const auto refreshLegacy = BootState<LegacyHooks>().Refresh;
  return refreshLegacy != nullptr ? refreshLegacy() : Status::Success;
}

}  // namespace vey
