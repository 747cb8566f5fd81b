// The board that the reference platform claims to be. It has enough for every page to be reachable; nothing acts on
// the settings of devices that the emulated PC lacks.
#include "dxe/include/variables/advanced.h"
#include "dxe/include/variables/security.h"
#include "platform/dxe/setup_services/services.h"
#include "platform/dxe/setup_services/stores.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

constexpr PlatformData Devices = {
    .ManagementEngine = 1, .LegacyPorts = {1}, .Tpm = 1, .TpmCanBeDisabled = 1, .EmbeddedLan = 1, .CdRom = 1};

constexpr PlatformSupportDataProtocol DeviceList = {[](PlatformData* data, auto) {
  *data = Devices;
  return Status::Success;
}};

template <auto Contents>
bool Describes(const VariableId& id, ByteView& description) {
  static constexpr auto Stored = Contents;
  if (IsSameVariable(id, Stored.Variable)) description = BytesOf(Stored);
  return !description.empty();
}

template <auto... Variables>
ByteView FindDescription(const VariableId& id) {
  ByteView description;
  (Describes<Variables>(id, description) || ...);
  return description;
}

}  // namespace

ByteView BoardDescriptionOf(const VariableId& id) {
  return FindDescription<
      MeOptions{.Supported = 1}, GraphicsConfiguration{.Adapters = 2}, ChipsetOptions{.Supported = 1},
      ElectronicLabel{.Supported = 1}, UefiCaAllowDisable{.Value = 1}, TurboBoostOnDcConfig{.BatterySuffices = 1},
      IntelTechnologiesOptions{.VtxSupported = 1,
                               .VtdSupported = 1,
                               .TxtSupported = 1,
                               .HyperthreadingSupported = 1,
                               .MultiProcessorSupported = 1},
      ExUsbPortImplementation2{.Sides = {{{.Present = 1, .PortCount = 2}, {.Present = 1, .PortCount = 4}}}},
      // The drive's security state is frozen, as nothing here could change it.
      Platterbolt{.Supported = 1, .Unchangeable = {1, 1}}>(id);
}

Status InstallBoardDescription() { return StatusOf(InstallProtocol(DeviceList)); }

}  // namespace vey::platform
