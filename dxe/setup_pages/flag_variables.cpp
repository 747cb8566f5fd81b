#include "dxe/setup_pages/flag_variables.h"

#include "dxe/include/setup_services.h"
#include "dxe/include/variables/advanced.h"
#include "dxe/include/variables/flags.h"
#include "dxe/setup_pages/config_access.h"
#include "dxe/setup_pages/smm_requests.h"
#include "uefi/services.h"

namespace vey {
namespace {

Result<PlatformData> GetPlatformData() {
  const auto source = LocateProtocol<PlatformSupportDataProtocol>();
  RETURN_IF_ERROR(source);
  PlatformData data{};
  RETURN_IF_ERROR((*source)->Get(&data, *source));
  return data;
}

bool IsRaidMode() {
  const auto options = ReadVariable(HddOptions::Variable);
  return options && ReadAt<u8>(options->Data) == HddOptions::RaidMode;
}

}  // namespace

Status BuildPlatformSupport() {
  const PlatformData data = GetPlatformData().value_or(PlatformData{});
  return WriteFlags(PlatformSupport{
      .PrimaryBattery = data.PrimaryBattery,
      .SecondaryBattery = data.SecondaryBattery,
      .ManagementEngine = data.ManagementEngine,
      .Data0 = data.Data0,
      .Data2 = data.Data2,
      .Data4 = data.Data4,
      .EmbeddedController = data.EmbeddedController,
      .Raid = data.Raid,
      .LegacyPorts = data.LegacyPorts,
      .Tpm = data.Tpm,
      .TpmCanBeDisabled = data.TpmCanBeDisabled,
      .SecondLan = data.SecondLan,
      .ClearPasswordJumper = SmmPlatformQuery(PlatformQuery::HasClearPasswordJumper),
      .Data20 = data.Data20,
      .EmbeddedLan = data.EmbeddedLan,
      .Data25 = data.Data25,
      .Data29 = data.Data29,
      .CdRom = data.CdRom,
      .Panel = data.Panel,
  });
}

void WriteFlagVariables() {
  // A text-mode driver makes its own copy for this boot; one that the operating system left would refuse that write.
  if (const auto textMode = ReadVariable(TextModeDriverActive::Variable);
      textMode && CouldBeFromOperatingSystem(textMode->Attributes)) {
    DeleteVariable(TextModeDriverActive::Variable);
  }
  WriteFlags(SetupMiscMemFlags{});
  WriteFlags(SetupMemFlags{.Raid = IsRaidMode()});
  WriteFlags(SecurityMemFlags{.SecurityState = IsSecurityStateSet()});
  WriteFlags(MudAndSysIdsDisplay{});
  WriteFlags(RestoreApplyDisplay{});
  WriteFlags(PwDisplay{});
  // System Information fills it in later, reading it first.
  WriteFlags(VeyCpuFlags{});
}

void SetupEndOfDxe(Event event, void*) {
  if (auto support = ReadVariableAs<PlatformSupport>()) {
    if (const auto data = GetPlatformData()) {
      support->NoUsbStorage = data->NoUsbStorage;
      support->CdRom = data->CdRom;
      WriteFlags(*support);
    }
  }
  Boot().CloseEvent(event);
}

}  // namespace vey
