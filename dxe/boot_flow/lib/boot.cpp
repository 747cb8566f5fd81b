#include "dxe/boot_flow/lib/boot.h"

#include "dxe/boot_flow/lib/boot_order.h"
#include "dxe/boot_flow/lib/encrypted_disks.h"
#include "dxe/boot_flow/lib/memory_types.h"
#include "dxe/boot_flow/lib/option_image.h"
#include "dxe/boot_flow/lib/partition_paths.h"
#include "dxe/boot_flow/lib/preboot_auth.h"
#include "dxe/boot_flow/lib/status_reports.h"
#include "dxe/boot_flow/lib/user_interface.h"
#include "dxe/boot_flow/lib/vendor_lists.h"
#include "dxe/boot_flow/lib/video_mode.h"
#include "dxe/include/dialogs.h"
#include "uefi/block_io.h"
#include "uefi/images.h"

namespace vey {
namespace {

constexpr VariableId SecureBootVariable{u"SecureBoot", GlobalVariableGuid};
constexpr usize LoaderWatchdogSeconds = 300;
constexpr u32 Uefi2Revision = 0x20000;

void ShowSecureBootFailure() {
  static constexpr std::array Lines = {u"Selected boot image did not authenticate.",
                                       u"Please press enter to attempt boot to next device."};
  if (ReadVariableAs<u8>(SecureBootVariable) != 1 || !IsProtocolInstalled(MessageBoxProtocol::Id)) return;
  ClaimConsole();
  ShowMessageBox(u"Secure Boot", Lines);
  ReleaseConsole();
}

// BootCurrent must name a variable, so an option that is stored nowhere gets one, outside BootOrder.
Result<u16> StoredNumberOf(BootLoadOption& option) {
  if (const auto number = FindBootOptionNumber(option)) return *number;
  const auto number = GetFreeOptionNumber(LoadOptionType::Boot, &option);
  RETURN_IF_ERROR(number);
  const auto own = std::exchange(option.OptionNumber, *number);
  const Status status = LoadOptionToVariable(option);
  option.OptionNumber = own;
  RETURN_IF_ERROR(status);
  return number;
}

void SetBootCurrent(u16 number) {
  WriteVariableOrReport(BootCurrentVariable, VariableAttribute::UntilReset, BytesOf(number));
}

void GetReadyToBoot(const BootLoadOption& option, u16 number) {
  Report(BootProgress::ReadyToBoot);
  if (!IsNetworkOption(option) && !IsUsbOption(option) && !IsRemovableClassOption(option)) {
    const bool announced = VariableExists(BootCurrentVariable);
    LaunchPrebootAuth();
    // Its answer may have booted another option, which came back and took BootCurrent with it.
    if (announced && !VariableExists(BootCurrentVariable)) SetBootCurrent(number);
  }
  if (System().Header.Revision >= Uefi2Revision) SignalEventGroup(ReadyToBootEventGroup);
}

Result<Handle> LoadOptionImage(const BootLoadOption& option) {
  const auto file = GetLoadOptionImage(option.Path());
  if (!file) return Failure(Status::NotFound);
  if (!IsReachedDeviceSwitchedOn(option, file->Path)) return Failure(Status::Unsupported);
  Report(BootProgress::LoadingImage);
  const auto image = LoadImage(file->Path, /*bootPolicy=*/true, file->Contents);
  if (StatusOf(image) == Status::SecurityViolation) ShowSecureBootFailure();
  return image;
}

Status StartOptionImage(BootLoadOption& option, Handle image) {
  if (auto* loaded = ProtocolOf<LoadedImageProtocol>(image)) {
    loaded->LoadOptions = option.OptionalData.data();
    loaded->LoadOptionsSize = option.OptionalData.size();
    loaded->Parent = nullptr;  // this is how an image knows that the boot manager started it
  }
  Boot().SetWatchdogTimer(LoaderWatchdogSeconds, 0, 0, nullptr);
  Report(BootProgress::StartingImage);
  usize exitDataSize = 0;
  char16_t* exitData = nullptr;
  const Status status = Boot().StartImage(image, &exitDataSize, &exitData);
  option.ExitData = PoolBytes::Adopt(reinterpret_cast<u8*>(exitData), exitDataSize);
  return status;
}

// What both kinds of boot do last before they hand over.
Status HandOver(BootLoadOption& option, auto start) {
  if (option.IsForBooting() && PcdUpdateMemoryTypes.Get()) UpdateMemoryTypeInformation();
  const BitLockerBracket bracket(option);
  return start();
}

Status BootLegacy(BootLoadOption& option) {
  const auto hook = BootState<LegacyHooks>().Boot;
  return HandOver(option, [&] { return hook != nullptr ? hook(option) : Status::Unsupported; });
}

Status BootImage(BootLoadOption& option) {
  const auto image = LoadOptionImage(option);
  if (!image) {
    Report(BootError::ImageNotLoaded);
    return image.error();
  }
  const Status status = HandOver(option, [&] { return StartOptionImage(option, *image); });
  if (IsError(status)) Report(BootError::ImageFailed);
  Boot().SetWatchdogTimer(0, 0, 0, nullptr);
  ClearBootLogo();
  return status;
}

Status TryToBoot(BootLoadOption& option) {
  if (option.Path().IsEmpty()) return Status::InvalidParameter;
  if (!IsBootOptionAllowed(option)) return Status::Unsupported;
  const auto number = StoredNumberOf(option);
  RETURN_IF_ERROR(number);
  if (option.BootNext) DeleteVariable(BootNextVariable);

  SetBootCurrent(*number);
  // The firmware's own applications do not end its reign.
  if (!LocateDevicePath(FirmwareVolume2Protocol::Id, option.Path())) GetReadyToBoot(option, *number);
  const Status status = option.Bbs() != nullptr ? BootLegacy(option) : BootImage(option);
  DeleteVariable(BootCurrentVariable);
  return status;
}

}  // namespace

void BootOneOption(BootLoadOption& option) { option.Status = TryToBoot(option); }

void BootFromOption(BootLoadOption& option) {
  if (IsIpNetworkOption(option.Path())) {
    if (const auto* network = FindProtocol<NetworkBootPrepareProtocol>()) network->Prepare();
    ClearScreen();
  }
  BootOneOption(option);
  ClearScreen();
}

Handle GetOptionBlockIoHandle(const BootLoadOption& option) {
  if (option.Bbs() != nullptr) return nullptr;
  const auto path = ExpandHddpShortForm(option.Path());
  if (!path) return nullptr;
  const auto disk = LocateDevicePath(BlockIoProtocol::Id, *path);
  return disk ? disk->Device : nullptr;
}

}  // namespace vey
