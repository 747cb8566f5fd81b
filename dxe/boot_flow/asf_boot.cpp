#include "dxe/boot_flow/asf_boot.h"

#include "dxe/boot_flow/amt_state.h"
#include "dxe/boot_flow/lib/boot.h"
#include "dxe/boot_flow/lib/boot_order.h"
#include "dxe/boot_flow/lib/vendor_lists.h"
#include "dxe/boot_flow/lib/video_mode.h"
#include "dxe/boot_flow/management_engine.h"
#include "uefi/block_io.h"
#include "uefi/cpu_io.h"
#include "uefi/file_system.h"
#include "uefi/legacy_bios.h"

namespace vey {
namespace {

struct KeyboardController {
  static constexpr u16 DataPort = 0x60;
  static constexpr u16 CommandPort = 0x64;  // reads as the status
  static constexpr Bit<0> OutputFull{};
  static constexpr Bit<1> InputFull{};
  static constexpr u8 WriteOutputBuffer = 0xD2;
  static constexpr u8 SpaceMakeCode = 0x39;
};

Status WaitForKeyboardController(u32 busyMask) {
  constexpr u32 MaxPolls = 0x20000;
  constexpr usize PollMicroseconds = 15;
  for (u32 poll = 0; poll < MaxPolls; ++poll) {
    if ((Ports::Read<u8>(KeyboardController::CommandPort) & busyMask) == 0) return Status::Success;
    Boot().Stall(PollMicroseconds);
  }
  return Status::Timeout;
}

// Loaders on discs say "press any key", and nobody is there to do so.
Status InjectSpaceKey() {
  using Controller = KeyboardController;
  RETURN_IF_ERROR(WaitForKeyboardController(Controller::OutputFull.Mask));
  Ports::Write<u8>(Controller::CommandPort, Controller::WriteOutputBuffer);
  RETURN_IF_ERROR(WaitForKeyboardController(Controller::InputFull.Mask));
  Ports::Write<u8>(Controller::DataPort, Controller::SpaceMakeCode);
  return Status::Success;
}

enum class PressKey : bool { No, Yes };

void BootEachInList(const VendorBootList& list, bool (*selects)(const BootLoadOption&), PressKey press = PressKey::No) {
  if (list.ListEnabled == 0) return;
  for (usize at = 0; at < list.Count; ++at) {
    auto option = GetBootOptionByNumber(list.BootNumber[at]);
    if (!option || !selects(*option)) continue;
    if (press == PressKey::Yes) InjectSpaceKey();
    BootFromOption(*option);
  }
}

const BlockIoMedia* MediaOf(const BootLoadOption& option) {
  const Handle disk = GetOptionBlockIoHandle(option);
  return disk != nullptr ? ProtocolOf<BlockIoProtocol>(disk)->Media : nullptr;
}

bool IsOnFixedDisk(const BootLoadOption& option) {
  const BlockIoMedia* media = IsUsbOption(option) ? nullptr : MediaOf(option);
  return media != nullptr && !media->Removable;
}

bool IsOnRemovableMedia(const BootLoadOption& option) {
  const BlockIoMedia* media = MediaOf(option);
  return media != nullptr && media->Removable;
}

bool IsLegacyHardDrive(const BootLoadOption& option) {
  return (BbsHardDisks.Holds(option.BbsIndex()) && option.IsLegacy(BbsDeviceType::HardDisk)) ||
         (BbsOptionRoms.Holds(option.BbsIndex()) && !IsLegacyNetworkOption(option));
}

bool IsLegacyCdRom(const BootLoadOption& option) { return option.IsLegacy(BbsDeviceType::CdRom); }

void AsfBootNetwork() {
  const VendorBootLists* lists = LoadVendorBootLists(Reload::Yes);
  if (lists == nullptr) return;
  BootEachInList(lists->Uefi, [](const BootLoadOption& option) { return IsIpNetworkOption(option.Path()); });
  BootEachInList(lists->Legacy, IsLegacyNetworkOption);
}

void AsfBootHardDrive() {
  const VendorBootLists* lists = LoadVendorBootLists(Reload::Yes);
  if (lists == nullptr) return;
  BootEachInList(lists->Uefi, IsOnFixedDisk);
  BootEachInList(lists->Legacy, IsLegacyHardDrive);
}

void AsfBootCdDvd() {
  if (const auto list = ReadVendorBootList(UefiBootOrder::Variable))
    BootEachInList(*list, IsOnRemovableMedia, PressKey::Yes);
  if (const auto list = ReadVendorBootList(LegacyBootOrder::Variable))
    BootEachInList(*list, IsLegacyCdRom, PressKey::Yes);
}

Status BootByCommand(AsfCommand command) {
  ClearScreen();
  switch (command) {
    case AsfCommand::Network: AsfBootNetwork(); break;
    case AsfCommand::HardDrive:
    case AsfCommand::HardDriveSafeMode: AsfBootHardDrive(); break;
    case AsfCommand::CdDvd: AsfBootCdDvd(); break;
    default: return Status::Unsupported;
  }
  return Status::Success;
}

enum class LegacyToo : bool { No, Yes };

BootLoadOption* FindRedirectionOption(const BootOptionList& options, const AsfBootOptions& request, LegacyToo legacy) {
  constexpr PciNode UsbController = PciAt(0x14, 0);
  const u8 port = GetPchFamily() == PchFamily::Desktop ? DesktopRedirectionPort : LowPowerRedirectionPort;
  const FixedPath drive(PciRoot, UsbController,
                        UsbNode{.ParentPort = port, .Interface = request.RedirectedUsbInterface()});

  for (BootLoadOption& option : options) {
    if (!IsUsbOption(option) || !option.Description.View().starts_with(u"Intel USBr")) continue;
    if (option.Bbs() != nullptr) {
      if (legacy == LegacyToo::Yes && IsLegacyCdRom(option)) return &option;
    } else if (const auto volume = DevicePathOf(FirstFileSystemUnder(option.Path()));
               volume && volume->StartsWith(drive.View().NodeBytes())) {
      return &option;
    }
  }
  return nullptr;
}

Status BootRedirectedDrive(const AsfBootOptions& request, bool hasLegacyBios) {
  const BootOptionList options = GetBootOptions();
  BootLoadOption* first = FindRedirectionOption(options, request, LegacyToo::No);
  BootLoadOption* second = hasLegacyBios ? FindRedirectionOption(options, request, LegacyToo::Yes) : nullptr;
  if (first == nullptr && second == nullptr) return Status::Unsupported;

  ClearScreen();
  InjectSpaceKey();
  if (first != nullptr) BootFromOption(*first);
  if (second != nullptr) BootFromOption(*second);
  return Status::Success;
}

}  // namespace

Status AmtBootViaAsf(const AsfBootOptions& request) {
  const auto legacyBios = LocateProtocol<LegacyBiosProtocol>();
  if (!request.IsBootPending()) return Status::NotFound;
  RETURN_IF_ERROR(IsStorageRedirectionActive() ? BootRedirectedDrive(request, legacyBios.has_value())
                                               : BootByCommand(request.SpecialCommand));
  return StatusOf(legacyBios);
}

}  // namespace vey
