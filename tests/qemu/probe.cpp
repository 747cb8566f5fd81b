// Plays the operating system. It installs what its volume holds, prints what a loader can see as NAME=HEX; pairs,
// and returns.
#include "dxe/boot_flow/lib/boot_order.h"
#include "dxe/boot_flow/lib/cmos.h"
#include "dxe/boot_flow/lib/partition_paths.h"
#include "dxe/include/passwords.h"
#include "dxe/include/setup_variables.h"
#include "uefi/block_io.h"
#include "uefi/console.h"
#include "uefi/file_system.h"
#include "uefi/images.h"
#include "uefi/services.h"

namespace vey {
namespace {

constexpr u16 InstalledNumber = 0x42;

void Print(const char16_t* name, ByteView bytes) {
  const auto put = [](const PoolString& text) { System().ConOut->OutputString(System().ConOut, text.Get()); };
  put(Format(u"@%s=", name));
  for (const u8 byte : bytes) put(Format(u"%02x", byte));
  put(Format(u";\r\n"));
}

void Print(const VariableId& id) {
  if (const auto variable = ReadVariable(id)) Print(id.Name, variable->Data);
}

void InstallBootOption(ByteView option) {
  WriteVariable(OptionVariable(InstalledNumber), VariableAttribute::All, option);
  AddOptionNumberToOrder(InstalledNumber);
}

void SetPassword(const char16_t* name, ByteView password) {
  const auto* passwords = FindProtocol<BiosPasswordProtocol>();
  usize unread = 0;
  passwords->Set(name, reinterpret_cast<const char16_t*>(password.data()), &unread);
  passwords->Commit(true);
}

void GuardSetupAndRecovery(ByteView password) {
  SetPassword(AdminPasswordName, password);
  const auto stored = *ReadVariable(SecurityOptions::Variable);
  auto options = *ReadAt<SecurityOptions>(stored.Data);
  options.PromptOnRecovery = 1;
  WriteVariable(SecurityOptions::Variable, stored.Attributes, BytesOf(options));
}

// As the setup pages would leave them.
void ArrangeNextStart(ByteView password) {
  SetPassword(PowerOnPasswordName, password);
  SetFastBootCmosFlag(true);
  WriteCmosByte(PendingHotKeyCmos::ScanCodeIndex, std::to_underlying(ScanCode::F3));
}

// Another program's option for the optical drive, with no tail, to be booted next; and the owner switches CD-ROM boot
// off, as setup stores it.
void PlantOpticalDriveOption() {
  constexpr u16 Planted = 0x77;
  constexpr char16_t Description[] = u"Planted";
  for (const Handle drive : HandlesWith(BlockIoProtocol::Id)) {
    const auto* media = ProtocolOf<BlockIoProtocol>(drive)->Media;
    const auto path = DevicePathOf(drive);
    if (!media->Removable || media->LogicalPartition || !path) continue;
    auto option = PoolBytes::Allocate(sizeof(u32) + sizeof(u16) + sizeof(Description) + path->Bytes().size());
    if (!option) return;
    ByteWriter writer(*option);
    writer.Write(u32{1});
    writer.Write(static_cast<u16>(path->Bytes().size()));
    writer.Write(Description);
    writer.Append(path->Bytes());
    WriteVariable(OptionVariable(Planted), VariableAttribute::All, *option);
    WriteVariable(BootNextVariable, VariableAttribute::All, BytesOf(Planted));
    const auto stored = *ReadVariable(BootOptions::Variable);
    auto switches = *ReadAt<BootOptions>(stored.Data);
    switches.CdRomBoot = 0;
    WriteVariable(BootOptions::Variable, stored.Attributes, BytesOf(switches));
    return;
  }
}

}  // namespace

extern "C" Status ProbeEntry(Handle image, SystemTable* system) {
  EnterImage(image, system);
  const Handle volume = ProtocolOf<LoadedImageProtocol>(image)->Device;
  if (const auto option = ReadFile(volume, u"option.bin")) InstallBootOption(*option);
  if (const auto password = ReadFile(volume, u"password.bin")) GuardSetupAndRecovery(*password);
  if (const auto password = ReadFile(volume, u"power_on.bin")) ArrangeNextStart(*password);
  if (ReadFile(volume, u"plant_cd.bin")) PlantOpticalDriveOption();

  Print(u"LoadOptions", OwnLoadOptions());
  for (const VariableId& id :
       {BootCurrentVariable, BootNextVariable, BootOrderVariable, HddpVariable, UefiBootOrder::Variable})
    Print(id);
  for (const u16 number : ReadOptionOrder().value_or(PoolArray<u16>{})) Print(OptionVariable(number));
  Print(u"End", {});
  return Status::Aborted;
}

}  // namespace vey
