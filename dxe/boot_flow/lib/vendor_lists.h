// The setup pages' own view of the boot order, and what it and the boot switches allow.
#pragma once

#include "dxe/boot_flow/lib/load_option.h"
#include "dxe/include/setup_variables.h"

namespace vey {

// The operating system can write the lists: one that is short or overfull gives BadBufferSize.
Result<VendorBootList> ReadVendorBootList(const VariableId& id);

// Each number takes its first entry out of the list; all in one write.
void DeleteFromVendorList(const VariableId& id, std::span<const u16> numbers);
inline void DeleteFromVendorList(const VariableId& id, u16 number) { DeleteFromVendorList(id, {&number, 1}); }

struct VendorBootLists {
  VendorBootList Legacy, Uefi;
  BootOptions Switches;
};

enum class Reload : bool { No, Yes };

// Null unless all three can be read. They are kept until the next reload.
const VendorBootLists* LoadVendorBootLists(Reload reload = Reload::No);

// How the platform's legacy BIOS lays out its BBS table.
struct BbsIndexRange {
  u16 First, Last;

  constexpr bool Holds(std::optional<u16> index) const { return index && *index >= First && *index <= Last; }
};
inline constexpr BbsIndexRange BbsDiskControllers{0, 16};
inline constexpr BbsIndexRange BbsHardDisks{1, 8};
inline constexpr BbsIndexRange BbsUsbDevices{17, 20};
inline constexpr BbsIndexRange BbsUsbStorage{18, 20};
inline constexpr u16 BbsUsbCdRom = 18;
inline constexpr BbsIndexRange BbsOptionRoms{21, 28};

bool IsEntryDisabled(const BootLoadOption& option);
bool IsUsbOption(const BootLoadOption& option);

// Removable media that are neither USB nor the network: in effect, the optical drive.
bool IsRemovableClassOption(const BootLoadOption& option);

bool IsBootOptionAllowed(const BootLoadOption& option);

// Whether the owner's boot-device switches let the option boot the file that its boot found at `reached`. A path that
// names a controller, not a disk, boots the first medium under it that holds a default loader, which the option's own
// path does not show.
bool IsReachedDeviceSwitchedOn(const BootLoadOption& option, DevicePath reached);

}  // namespace vey
