// The English texts of the strings that other code knows by number.
#include "dxe/setup_pages/forms/pages.h"

namespace vey::forms {
namespace {

using enum SetupText;

const std::pair<SetupText, const char*> DialogTexts[] = {
    {Empty, ""},
    {CurrentSetting, "Current Setting:"},
    {ClearHint, "Press the space key followed by the enter key to clear current setting"},
    {InvalidFeatureByte, "Invalid Feature Byte - CRC failed"},
    {SetupText::BuildId, "Build ID"},
    {BoardCtNumber, "System Board CT Number"},
    {SkuNumber, "SKU Number"},
    {ProductName, "Product Name"},
    {SerialNumber, "Serial Number"},
    {FeatureByte, "Feature Byte"},
    {AssetTrackingNumber, "Asset Tracking Number"},
    {OwnershipTag, "Ownership Tag"},
    {ProductFamily, "Product Family"},
    {AdminPassword, "BIOS Administrator Password"},
    {PowerOnPassword, "POST Power-On Password"},
    {ChangeAdminPassword, "Change BIOS Administrator Password"},
    {ChangePowerOnPassword, "Change POST Power-On Password"},
    {EnterAdminPassword, "Enter BIOS Administrator Password"},
    {EnterPowerOnPassword, "Enter POST Power-On Password"},
    {ReenterPassword, "Please re-enter your password to confirm"},
    {PasswordsDiffer, "Passwords are not the same, Please try again"},
    {PasswordEmpty, "Passwords must contain characters.  Please try again."},
    {Ok, "OK"},
    {EnterOldPassword, "Please type in your old password"},
    {EnterNewPassword, "Please type in your new password"},
    {InvalidPassword, "Invalid Password"},
    {PolicyError, "Error : Doesn't meet the Password Policy requirements "},
    {PolicyIntroduction, "Please select another password that meets all of the following criteria "},
    {MinimumLength, "Password Minimum Length "},
    {NoSpaces, "Spaces are NOT allowed.                  "},
    {PasswordPolicies, "Password Policies"},
    {SymbolRequired, "At least one symbol is required in Administrator and User passwords"},
    {NumberRequired, "At least one number is required in Administrator and User passwords"},
    {UpperCaseRequired, "At least one upper case character is required in Administrator and User passwords"},
    {LowerCaseRequired, "At least one lower case character is required in Administrator and User passwords"},
    {JumperRemoved, "  Clear Password Jumper has been removed."},
    {ReplaceJumper, "     Replace jumper to set a password."},
    {JumperSpacer, ""},
    {JumperError, "Clear Password Jumper Error"},
    {Confirm, "Confirm"},
    {SetupText::RestoreSecurityDefaults, "Restore Security Settings to Factory Defaults"},
    {Yes, "Yes"},
    {No, "No"},
};

// The other slots are blank until they are filled in.
const std::pair<u32, const char*> SlotTexts[] = {
    {SetupSlot::LastUpdateCheck, "Never Checked"},
    {SetupSlot::BiosInstallDate, "UNKNOWN"},
    {SetupSlot::SelectLanguage, "Select Language"},
    {SetupSlot::OptionRomManagement, "3rd Party Option ROM Management"},
};

const std::array<const char*, SetupSlot::LanguageNames.size()> LanguageTexts = {
    "English", "Deutsch", "Español",    "Italiano", "Français", "Japanese",           "Português",
    "Dansk",   "Svenska", "Nederlands", "Norsk",    "Suomi",    "Simplified Chinese", "Traditional Chinese",
    "Russian",
};

}  // namespace

FixedStrings FixedSetupStrings() {
  FixedStrings strings;
  for (const SetupStringSlot& slot : SetupStringSlots) strings[slot.Id] = " ";
  for (const auto& [slot, text] : SlotTexts) strings[SetupStringSlots[slot].Id] = text;
  for (usize index = 0; const char* text : LanguageTexts) {
    strings[SetupStringSlots[SetupSlot::LanguageNames[index++]].Id] = text;
  }
  for (const auto& [id, text] : DialogTexts) strings[std::to_underlying(id)] = text;
  return strings;
}

std::set<StringId> ChangingSetupStrings() {
  std::set<StringId> ids;
  for (const SetupStringSlot& slot : SetupStringSlots) ids.insert(slot.Id);
  return ids;
}

}  // namespace vey::forms
