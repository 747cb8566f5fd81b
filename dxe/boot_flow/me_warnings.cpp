#include "dxe/boot_flow/me_warnings.h"

#include "dxe/include/management_engine.h"
#include "dxe/include/passwords.h"
#include "uefi/console.h"
#include "uefi/cpu_io.h"

namespace vey {
namespace {

constexpr u32 HeciDeviceIdAddress = 0xF80B0002;
constexpr u32 HeciFirmwareStatusAddress = 0xF80B0040;
constexpr u16 NoDevice = 0xFFFF;

// 0 when there is none.
u32 ReadFirmwareStatus() {
  if (PhysicalMemory::Read<u16>(HeciDeviceIdAddress) != NoDevice)
    return PhysicalMemory::Read<u32>(HeciFirmwareStatusAddress);
  const auto* copy = FindHobData<MeFirmwareStatusHob>(HobListOfPei());
  return copy != nullptr ? copy->Value : 0;
}

void Print(const char16_t* text) {
  if (TextOutputProtocol* console = System().ConOut) console->OutputString(console, text);
}

void ForbidUnlockInProduction() {
  constexpr usize TimeToRead = 5'000'000;
  const auto* factoryMode = FindProtocol<SecurityStateProtocol>();
  if (factoryMode != nullptr && factoryMode->IsSet()) return;
  Print(u"ME Unlock is forbidden in production mode.\r");
  Boot().Stall(TimeToRead);
  ResetSystem(ResetType::Shutdown);
}

}  // namespace

Status ShowMeStateWarnings() {
  using Register = MeFirmwareStatusHob;
  constexpr u32 DisabledState = 4;
  constexpr u32 DisabledError = 2;
  const u32 status = ReadFirmwareStatus();
  const auto mode = MeOperationMode{Register::OperationMode.Get(status)};
  const bool manufacturing = Register::ManufacturingMode.IsSet(status);
  const bool disabledForDebug = mode == MeOperationMode::Debug && Register::WorkingState.Get(status) == DisabledState &&
                                Register::ErrorCode.Get(status) == DisabledError;

  if (manufacturing && mode != MeOperationMode::SecurityOverride && !disabledForDebug)
    Print(u"WARNING!! - Machine is not in committed state!\r");
  if (mode == MeOperationMode::SoftDisabled) {
    Print(u"Soft Temporary Disable. To enable ME, check Active Management (AMT) option in F10 Setup\r");
  } else if (mode == MeOperationMode::SecurityOverride) {
    ForbidUnlockInProduction();
    Print(manufacturing ? u"Asserted HDA_SDO.\r"
                        : u"HDA_SDO. To lock SPI, do global reset or remove AC & DC then boot after updating SPI.\r");
  } else if (mode == MeOperationMode::FlashUnlockedByMessage) {
    Print(u"HMRFPO Enable MEI. To lock ME, do global reset or remove AC & DC then boot after updating ME.\r");
  }
  return Status::NotFound;
}

}  // namespace vey
