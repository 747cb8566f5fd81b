// Every UEFI variable that the boot flow, the startup menu, the setup pages and the reference platform read: who can
// write it, what it decides and how its reader checks it. The host benches log every variable read and hold the log
// against this list, the sweep plants each row that the operating system can reach, and docs/variables.md prints it.
#pragma once

#include "dxe/include/guids.h"
#include "dxe/include/setup_stores.h"
#include "uefi/variables.h"

namespace vey {

// What the operating system (anything with run-time access) can do with a variable.
enum class OsReach : u8 {
  // Made by the firmware without run-time access before any reader looks, or believed only with the attributes that
  // the firmware gives it: what the operating system makes under that name decides nothing.
  None,
  // Volatile, and made anew by the firmware at each start, whatever it finds, before it is read.
  RemadeEachBoot,
  // Must stay writable: the UEFI standard's, a vendor list that keeps attributes 7, or another program's. The row says
  // what it can and cannot decide.
  Writable,
};

// Who reads it: the boot flow, the startup menu (which links the boot flow's library), the setup pages, the platform.
namespace VariableReader {
inline constexpr u8 BootFlow = 1, Menu = 2, Setup = 4, Platform = 8;
}

struct VariableRow {
  const char16_t* Name;  // '#' stands for one upper-case hexadecimal digit, a leading '*' for any name of a var store
  Guid Vendor;
  u8 Readers;
  u32 Attributes;  // as our firmware writes it; 0 when only others write it
  OsReach Reach;
  const char* Decides;
  const char* Check;  // how the reader checks it, and why what the operating system can still do is sound
};

inline constexpr Guid ConInBackupGuid = "D9AAF1E5-CD14-4312-9CA4-85C30ADE43E8"_guid;
inline constexpr Guid PrebootProductGuid = "AD3DD830-54C9-4335-BE28-CDCA33618713"_guid;
inline constexpr Guid SecureBootEnableGuid = "F0A30BC7-AF08-4556-99C4-001009C93A44"_guid;
inline constexpr Guid RestoreBootSettingsGuid = "118B3C6F-98D6-4D05-96B2-90E4CBB74034"_guid;
inline constexpr Guid HddpGuid = "FAB7E9E1-39DD-4F2B-8408-E20E906CB6DE"_guid;
inline constexpr Guid MemoryTypeInformationGuid = "4C19049F-4137-4DD3-9C10-8B97A83FFDFA"_guid;
inline constexpr Guid MeBiosExtensionSetupGuid = "AF013532-C828-4FBD-20AE-FEE6AFBEDD4E"_guid;

namespace inventory {
using namespace VariableAttribute;
using namespace VariableReader;
using enum OsReach;
inline constexpr u32 Others = 0;
}  // namespace inventory

// clang-format off
inline constexpr auto VariableInventory = [] {
  using namespace inventory;
  return std::to_array<VariableRow>({
  // The UEFI standard's boot variables.
  {u"BootOrder", GlobalVariableGuid, BootFlow | Menu, All, Writable,
   "the order in which options boot",
   "read as whole numbers (an odd byte is dropped); numbers that name no option leave it in one write, and a "
   "repeated number keeps only its first place in that write. It can only order or leave out options, each of which "
   "is judged on its own"},
  {u"BootNext", GlobalVariableGuid, BootFlow | Menu, Others, Writable,
   "the option booted first, once",
   "two bytes, else ignored; deleted before its boot. The option it names passes the same switches and refusals as "
   "any other"},
  {u"BootCurrent", GlobalVariableGuid, BootFlow | Menu, UntilReset, Writable,
   "nothing: only whether an option took it over",
   "only its presence is read, within one boot, after our own write"},
  {u"Boot####", GlobalVariableGuid, BootFlow | Menu | Platform, All, Writable,
   "what a boot starts",
   "parsed and refused unless well formed; the owner's boot-device switches judge the device its path reaches, "
   "whatever tail it has, and again the medium that its boot found in the end (a path that names a controller boots "
   "the first medium under it); one that names the firmware's guarded applications is refused"},
  {u"DriverOrder", GlobalVariableGuid, BootFlow, All, Writable,
   "the order of driver options",
   "read as whole numbers; used only to keep the order when an option is added"},
  {u"Driver####", GlobalVariableGuid, BootFlow, All, Writable,
   "nothing here: the boot manager loads drivers",
   "parsed as a load option when a number is chosen"},
  {u"SecureBoot", GlobalVariableGuid, BootFlow | Menu, Others, Writable,
   "whether a refused image gets the Secure Boot box",
   "one byte equal to 1; it only shows or hides a message"},
  {u"ConIn", GlobalVariableGuid, BootFlow, All, Writable,
   "the console input devices",
   "copied whole into the backup while the management engine locks the keyboard; the standard lets the operating "
   "system set it anyway"},
  {u"ConOut", GlobalVariableGuid, BootFlow, All, Writable,
   "the console output devices",
   "parsed as a path list when a terminal joins or leaves it; the standard lets the operating system set it anyway"},
  {u"ErrOut", GlobalVariableGuid, BootFlow, All, Writable,
   "the console error devices",
   "as ConOut"},
  {u"PlatformLang", GlobalVariableGuid, BootFlow | Menu | Setup | Platform, All, Writable,
   "the language of the texts",
   "matched against the languages of each string package, with en-US as the fallback; it changes no check"},
  // Our own records of the boot flow.
  {u"Boot########", VeyVariableGuid, BootFlow | Menu, All, Writable,
   "a maker's option restored after it was lost",
   "read only into a record whose number the restore sets itself; the restored option passes the switches as any "
   "other"},
  {u"VEY_UefiBootOrder", VeyVariableGuid, BootFlow | Menu | Platform, All, Writable,
   "the setup pages' UEFI list: on or off, and each entry",
   "104 bytes with at most 25 entries, else no option boots until the platform rebuilds it at the next start; it can "
   "only switch options off, which deleting it also does"},
  {u"VEY_LegacyBootOrder", VeyVariableGuid, BootFlow | Menu | Platform, All, Writable,
   "the setup pages' legacy list: on or off, and each entry",
   "as the UEFI list"},
  {u"HDDP", HddpGuid, BootFlow | Menu, All, Writable,
   "which partition a short-form path reaches first",
   "parsed as a path list and deleted when malformed; an entry counts only when it carries the short form's own "
   "partition signature and connects, and the switches judge where it leads"},
  {u"ConInBackup", ConInBackupGuid, BootFlow, All, Writable,
   "what ConIn becomes after a keyboard lock",
   "used only while ConInModify is present; it can set nothing that ConIn itself cannot"},
  {u"ConInModify", ConInBackupGuid, BootFlow, All, Writable,
   "that ConIn was emptied for a keyboard lock",
   "its presence restores the backup, which the standard's ConIn could hold anyway"},
  {u"MemoryTypeInformation", MemoryTypeInformationGuid, BootFlow | Menu, NonVolatile | BootService, Writable,
   "whether the memory map changed since the last boot",
   "only its presence is probed; a copy with other attributes refuses our write and so spares the reset"},
  {u"F11ColdReset", VeyVariableGuid, BootFlow | Menu, FirmwareOnly, None,
   "that the recovery boot already passed its reset and prompt",
   "believed only with attributes 3, which the operating system cannot give"},
  {u"Gpt_OS_Recovery_Handle", VeyVariableGuid, BootFlow | Menu, BootService, None,
   "the recovery volume found in this boot",
   "believed only with boot-service access alone and the size of a handle"},
  {u"Mbr_OS_Recovery_Handle", VeyVariableGuid, BootFlow | Menu, BootService, None,
   "the recovery disk found in this boot",
   "as the GPT handle"},
  {u"FilterBootOrder", PrebootProductGuid, BootFlow | Menu, Others, Writable,
   "that the disk encryption product's application runs before a disk boots",
   "presence only; the application comes from the disk, and its answers open the boot menu or recovery only behind "
   "the owner's prompts"},
  {u"SecureBootEnable", SecureBootEnableGuid, BootFlow, Others, Writable,
   "the platform's Secure Boot switch, turned off and back on around USB redirection",
   "one byte; written back with its own attributes. The firmware only suspends it behind its own marker and restores "
   "it"},
  {u"RestoreBootSettings", RestoreBootSettingsGuid, BootFlow, FirmwareOnly, None,
   "that Secure Boot was suspended for redirection and must come back on",
   "believed only with attributes 3; another copy is deleted"},
  {u"MeBiosExtensionSetup", MeBiosExtensionSetupGuid, BootFlow, Others, Writable,
   "whether serial-over-LAN is permitted, and the F4-and-F6 prompt",
   "26 bytes; it can only take serial-over-LAN away from what the management engine allows, and choose a prompt text"},
  // The setup var stores that other programs read, and the rest.
  {u"VEY_BootOptions", VeyVariableGuid, BootFlow | Menu | Platform, FirmwareOnly, None,
   "the owner's boot-device switches: network, CD-ROM, USB storage, fast boot",
   "made by the platform without run-time access before any reader; a copy with run-time access is taken back, a "
   "short one rebuilt"},
  {u"VEY_SecurityOptions", VeyVariableGuid, BootFlow | Menu | Setup | Platform, FirmwareOnly, None,
   "the password rules and the administrator prompts of F9, F11 and F12",
   "as the boot options; besides, a copy with run-time access asks for every prompt"},
  {u"VEY_DeviceOptions", VeyVariableGuid, BootFlow, FirmwareOnly, None,
   "embedded LAN and the option ROM launch policy",
   "as the boot options"},
  {u"MeOptions", VeyVariableGuid, BootFlow, FirmwareOnly, None,
   "the serial-over-LAN terminal type",
   "as the boot options"},
  {u"FactoryConfigFlags", FactoryDataGuid, BootFlow | Setup, FirmwareOnly, None,
   "whether a BitLocker disk boots in disk mode",
   "as the boot options; never written by the pages"},
  {u"*", VeyVariableGuid, Setup | Platform, FirmwareOnly, None,
   "every other var store of the four form sets: the owner's settings",
   "made by the platform at each start without run-time access when missing, and taken back when a copy has it"},
  {u"PlatformSupport", VeyVariableGuid, Setup, UntilReset, RemadeEachBoot,
   "which devices the pages offer",
   "deleted and made again at each start and at the end of DXE, whatever was there"},
  {u"SetupMiscMemFlags", VeyVariableGuid, Setup | Platform, UntilReset, RemadeEachBoot,
   "whether the pages are unlocked and which passwords exist",
   "deleted and made again as zeros at each start; the setup application sets it while it runs"},
  {u"SetupMemFlags", VeyVariableGuid, Setup, UntilReset, RemadeEachBoot,
   "how System Information lays out its lines",
   "as the other flags"},
  {u"SecurtiyMemFlags", VeyVariableGuid, Setup, UntilReset, RemadeEachBoot,
   "the Secure Boot key questions and the security state",
   "as the other flags"},
  {u"MudAndSysIdsDisplay", VeyVariableGuid, Setup, UntilReset, RemadeEachBoot,
   "whether the unique data and system ids are greyed out",
   "as the other flags"},
  {u"RestoreApplyDisplay", VeyVariableGuid, Setup, UntilReset, RemadeEachBoot,
   "whether restore, save and apply of defaults are greyed out",
   "as the other flags"},
  {u"PwDisplay", VeyVariableGuid, Setup, UntilReset, RemadeEachBoot,
   "whether the password questions are greyed out",
   "as the other flags"},
  {u"VeyCpuFlags", VeyVariableGuid, Setup, UntilReset, RemadeEachBoot,
   "which processor and memory lines System Information shows",
   "as the other flags"},
  {u"*_CUSTOM_BS", VeyVariableGuid, Setup | Platform, BootService, None,
   "what the browser showed when custom defaults were saved",
   "boot-service access alone, made in this boot; another copy is deleted before the save"},
  {u"?", Guid{}, Setup, Others, Writable,
   "a var store of another driver's form set: what its custom-default copy starts from",
   "copied into its custom-default copy under the browser's bytes; only the four form sets' stores are applied"},
  {u"?_CUSTOM_BS", Guid{}, Setup, BootService, None,
   "nothing: it is only written",
   "as the copies of our own stores"},
  {u"CustomDefaults", VeyVariableGuid, Setup | Platform, FirmwareOnly, None,
   "the settings that Apply Custom Defaults sets",
   "applied only with attributes 3, its exact size and values that the questions offer"},
  {u"AdminPW", VeyVariableGuid, Setup | Platform, FirmwareOnly, None,
   "the administrator password",
   "a salted hash, believed only with attributes 3; another copy counts as no password and is deleted at the next "
   "change"},
  {u"PowerOnPW", VeyVariableGuid, Setup | Platform, FirmwareOnly, None,
   "the power-on password",
   "as the administrator's"},
  {u"VEY_IsTextModeUefiDriver", VeyVariableGuid, Setup, Others, None,
   "that a text-mode driver holds the console, so no question is served",
   "believed only without the pair of non-volatile and run-time access; at each start such a copy is deleted so that "
   "the driver can make its own"},
  {u"SmcInProgress", VeyVariableGuid, Setup, Others, None,
   "that a password change runs elsewhere",
   "believed only without the pair of non-volatile and run-time access"},
  {u"BornOnDate", BornOnDateGuid, Setup, Others, Writable,
   "the date shown as the machine's birth",
   "read as ASCII digits into one line of text; it decides nothing else"},
  {u"BiosInstallDate", VeyVariableGuid, Setup, All, Writable,
   "the date shown as this BIOS's installation",
   "a time shown as one line; it decides nothing else"},
  {u"ChosenLanguage", VeyVariableGuid, Platform, FirmwareOnly, None,
   "the language that the platform announces in PlatformLang",
   "believed only with attributes 3; a choice deletes a copy with others first"},
  {u"UpperCmos", VeyVariableGuid, Platform, FirmwareOnly, None,
   "the emulated upper CMOS bank: the fast-boot flag and a pending hot key",
   "believed only with attributes 3, else the bank starts empty"},
  });
}();
// clang-format on

// '#' matches one upper-case hexadecimal digit.
constexpr bool NameMatches(Text pattern, Text name) {
  if (pattern.size() != name.size()) return false;
  for (usize at = 0; at < name.size(); ++at) {
    const char16_t c = name[at];
    const bool digit = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
    if (pattern[at] == u'#' ? !digit : pattern[at] != c) return false;
  }
  return true;
}

// A leading '*' stands for the name of a var store of the four form sets, under that store's own vendor; a leading
// '?' for one that another driver's form set declares, which only the caller knows.
constexpr bool RowNames(const VariableRow& row, const VariableId& id, std::span<const VariableId> othersStores) {
  const Text pattern = row.Name;
  if (!pattern.starts_with(u'*') && !pattern.starts_with(u'?'))
    return row.Vendor == id.Vendor && NameMatches(pattern, id.Name);
  const Text suffix = pattern.substr(1), name = id.Name;
  if (!name.ends_with(suffix)) return false;
  const VariableId store{nullptr, id.Vendor};
  const auto named = [&](const VariableId& one) {
    return one.Vendor == store.Vendor && Text(one.Name) == name.substr(0, name.size() - suffix.size());
  };
  if (pattern.starts_with(u'?')) return std::ranges::any_of(othersStores, named);
  return std::ranges::any_of(SetupStores, [&](const SetupStore& one) { return named(one.Variable); });
}

// The row that names it: a row of its own before the group of var stores.
constexpr const VariableRow* FindVariableRow(const VariableId& id, std::span<const VariableId> othersStores = {}) {
  const VariableRow* group = nullptr;
  for (const VariableRow& row : VariableInventory) {
    if (!RowNames(row, id, othersStores)) continue;
    if (Text(row.Name) != u"*") return &row;
    group = &row;
  }
  return group;
}

}  // namespace vey
