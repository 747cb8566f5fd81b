#include "dxe/setup_pages/forms/pages.h"

namespace vey::forms {
namespace {

constexpr char RestoreDefaultsTitle[] = "Restore Security Settings to Factory Defaults";

auto& Security = Store<SecurityOptions>;
auto& Tpm = Store<TpmOptions>;

Item Passwords() {
  auto& display = Store<PwDisplay>;
  // Enter ticks or clears the box before the question's handler runs its dialogs, which keep the change only when a
  // password is left waiting for the save.
  const auto password = [](Wording prompt, QuestionId question) {
    return Checkbox(prompt, Store<SecurityMemFlags>.PasswordChanged).Callback(question);
  };
  const Items admin = {
      password("Create BIOS Administrator Password", SetupQuestion::CreateAdminPassword)
          .HiddenIf(On(Session.AdminPasswordSet)),
      password(Fixed(SetupText::ChangeAdminPassword), SetupQuestion::ChangeAdminPassword)
          .HiddenIf(Off(Session.AdminPasswordSet)),
  };
  const Items powerOn = {
      password("Create POST Power-On Password", SetupQuestion::CreatePowerOnPassword)
          .HiddenIf(On(Session.PowerOnPasswordSet)),
      password(Fixed(SetupText::ChangePowerOnPassword), SetupQuestion::ChangePowerOnPassword)
          .HiddenIf(Off(Session.PowerOnPasswordSet)),
  };
  return Group({
      Group(admin).GreyedIf(On(display.LockAdminPassword)),
      Group(powerOn).GreyedIf(On(display.LockPowerOnPassword)),
      Link(Fixed(SetupText::PasswordPolicies), SecurityForm::PasswordPolicies)
          .GreyedIf(Off(Session.AdminPasswordSet) && Off(Session.PowerOnPasswordSet)),
  });
}

Item TrustedExecution() {
  auto& intel = Store<IntelTechnologiesOptions>;
  const Items items = {
      Checkbox("Trusted Execution Technology (TXT)", intel.Txt).Callback(12305),
      Line("    TXT cannot be enabled unless VTx, VTd and TPM are enabled first.")
          .HiddenIf(On(Tpm.Available) && On(Tpm.Enabled) && On(intel.Vtx) && On(intel.Vtd)),
  };
  return Group(items)
      .HiddenIf(Off(intel.TxtSupported) || On(Factory.TpmDisabled))
      .GreyedIf(Off(Tpm.Available) || Off(Tpm.Enabled) || Off(intel.Vtx) || Off(intel.Vtd));
}

Item TheftRecovery() {
  auto& active = Store<TheftRecoveryFlags>.Active;
  auto& byUser = Store<TheftRecoveryUserDisable>.Disabled;
  auto& byFactory = Factory.TheftRecoveryDisabled;
  return Group({
      Subtitle("Absolute® Persistence Module"),
      Line("      Activation Status : Active").HiddenIf(Off(active)),
      Line("      Activation Status : Inactive").HiddenIf(On(active)),
      Line("      Absolute® Persistence Module Permanent Disable : Yes").HiddenIf(Off(byUser) && Off(byFactory)),
      Line("      Absolute® Persistence Module Permanent Disable : No").HiddenIf(On(byUser) || On(byFactory)),
  });
}

Form Menu() {
  auto& sgx = Store<SoftwareGuardTech>;
  const Items items = {
      Passwords(),
      Checkbox("Fingerprint Reset on Reboot", Store<FingerPrintReset>.Value).HiddenIf(Off(Session.FingerprintReader)),
      BlankLine(),
      Link("TPM Embedded Security", SecurityForm::Tpm).HiddenIf(Off(Platform.Tpm) || On(Factory.TpmDisabled)),
      Checkbox("Physical Presence Interface", Store<PhysicalPresenceInterface>.Value),
      TrustedExecution(),
      OneOf("Intel Software Guard Extensions (SGX)", sgx.Mode, Choices({"Disable", "Enable", "Software control"}))
          .Callback(12306)
          .NeedsReset()
          .HiddenIf(Off(sgx.Supported)),
      Link("Hard Drive Utilities", SecurityForm::DriveUtilities),
      BlankLine(),
      TheftRecovery(),
      BlankLine(),
      Checkbox("System Management Command", Security.SystemManagementCommand).Id(6),
      Link(RestoreDefaultsTitle, SecurityForm::RestoreDefaults),
      Action(RestoreDefaultsTitle, SetupQuestion::RestoreSecurityDefaults),
  };
  return {RootForm, "Password Settings", items};
}

Form PasswordPoliciesForm() {
  const Items items = {
      Number(Fixed(SetupText::MinimumLength), Security.PasswordMinimumLength, {4, 32}).Default(8).Id(8),
      Checkbox(Fixed(SetupText::SymbolRequired), Security.SymbolRequired).Id(9),
      Checkbox(Fixed(SetupText::NumberRequired), Security.NumberRequired).Id(10),
      Checkbox(Fixed(SetupText::UpperCaseRequired), Security.UpperCaseRequired).Id(11),
      Checkbox(Fixed(SetupText::LowerCaseRequired), Security.LowerCaseRequired).Id(12),
      Checkbox("Are spaces allowed in Administrator and User passwords?", Security.SpacesAllowed).Id(13),
      OneOf("Clear Password Jumper", Security.HonorClearPasswordJumper, {{1, "Honor"}, {0, "Ignore"}})
          .Id(14)
          .HiddenIf(Off(Platform.ClearPasswordJumper)),
      BlankLine(),
      OneOf("Wake on LAN Power-on Password Policy", Store<WakeOnLanPowerOnPasswordPolicy>.Value,
            {{1, "Require Password"}, {0, "Bypass Password"}})
          .Default(1)
          .Callback(15),
      Checkbox("Prompt for Admin password on F9 (Boot Menu)", Security.PromptOnBootMenu).Callback(16),
      Checkbox("Prompt for Admin password on F11 (System Recovery)", Security.PromptOnRecovery).Callback(17),
      Checkbox("Prompt for Admin password on F12 (Network Boot)", Security.PromptOnNetworkBoot).Callback(18),
      Checkbox("Prompt for Admin password on Capsule Update", Store<PromptOnCapsuleUpdate>.Value).Callback(19),
      Checkbox("BIOS Administrator visible at Power-on Authentication", Store<AdminAtPowerOnAuthPolicy>.Value)
          .Callback(20),
  };
  return {SecurityForm::PasswordPolicies, Fixed(SetupText::PasswordPolicies), items};
}

Form TpmForm() {
  const Condition staysOn = Off(Platform.TpmCanBeDisabled);
  const Condition inaccessible = Off(Store<SecurityMemFlags>.TpmAccessible);
  const Items items = {
      Line("TPM Specification Version", Slot(SetupSlot::TpmVersion)),
      OneOf("TPM Device", Tpm.Available, {{1, "Available"}, {0, "Hidden"}})
          .Default(1)
          .Callback(8214)
          .GreyedIf(staysOn && On(Tpm.Available)),
      Checkbox("TPM State", Tpm.Enabled).Callback(8215).GreyedIf(inaccessible || (staysOn && On(Tpm.Enabled))),
      OneOf("Clear TPM", Tpm.ClearOnNextBoot, Choices({"No", "On next boot"}))
          .Default(0)
          .Callback(8216)
          .GreyedIf(inaccessible),
      OneOf("TPM Activation Policy", Store<TpmPolicy>.Value,
            Choices({"F1 to Boot", "Allow user to reject", "No prompts"})),
  };
  return {SecurityForm::Tpm, "TPM Embedded Security", items};
}

Item TableBackup(const PartitionTableBackup& backup, const char* prompt, const char* unavailable) {
  return Group({
      Checkbox(prompt, backup.Enabled).HiddenIf(Off(backup.DriveHasTable)),
      Line(unavailable).HiddenIf(On(backup.DriveHasTable)).GreyedIf(Off(backup.DriveHasTable)),
  });
}

Form DriveUtilitiesForm() {
  const Items items = {
      TableBackup(
          Store<MbrSaveRestore>, "Save/Restore MBR of System Hard Drive",
          "Save/Restore MBR of the system hard drive is only available with drives that have a Master Boot Record."),
      TableBackup(
          Store<GptSaveRestore>, "Save/Restore GPT of System Hard Drive",
          "Save/Restore GPT of the system hard drive is only available with drives that have a GUID Partition Table."),
      Link("Platterbolt/Automatic Platterbolt", SecurityForm::SelectDriveToLock),
      Link("Secure Erase", SecurityForm::SelectDriveToErase),
      Checkbox("Allow OPAL Hard Drive SID Authentication", Store<BlockSidAuthSetup>.AllowSidAuthentication),
  };
  return {SecurityForm::DriveUtilities, "Hard Drive Utilities", items};
}

auto& Drive = Store<Platterbolt>;

Item OwnDrive() {
  auto& [firstLock, secondLock] = Drive.Unchangeable;
  const Condition locked = On(firstLock) || On(secondLock);
  const Condition byHand = On(Drive.Enabled) && Off(Drive.Automatic);
  const Condition automatic = On(Drive.Automatic) || On(Drive.WasAutomatic);
  const Condition notByHand = Off(Drive.Enabled) || On(Drive.Automatic) || locked;
  return Group({
      Group({
                Line("The hard drive's security state cannot be changed."),
                Line("Cycle power to manage Platterbolt on this drive."),
            })
          .HiddenIf(Off(firstLock) && Off(secondLock)),
      Checkbox("Automatic Platterbolt", Drive.Automatic)
          .Callback(8230)
          .HiddenIf(locked)
          .GreyedIf(Off(Session.AdminPasswordSet) || byHand),
      Line("     A BIOS Administrator Password must be defined before you can enable Automatic Platterbolt.")
          .HiddenIf(On(Session.AdminPasswordSet) || On(Drive.Enabled) || On(secondLock) || On(Drive.Automatic)),
      Line("     Automatic Platterbolt cannot be enabled while regular Platterbolt is enabled.").HiddenIf(notByHand),
      Group({
                Action("Set Platterbolt Master Password", 8226).HiddenIf(byHand || locked),
                Action("Change Platterbolt Master Password", 8224).HiddenIf(notByHand || Off(Drive.MasterPasswordSet)),
                Action("Enable Platterbolt", 8225).HiddenIf(byHand || locked),
                Action("Change Platterbolt User Password", 8222).HiddenIf(notByHand),
            })
          .GreyedIf(automatic),
      Action("Disable Platterbolt", 8223).HiddenIf(notByHand),
      Group({
                Line("The Platterbolt Master and User passwords cannot be changed if you enable Automatic Platterbolt"),
                Line("or it was already enabled."),
            })
          .HiddenIf((Off(Drive.Automatic) && Off(Drive.WasAutomatic)) || On(secondLock)),
  });
}

Item DriveOfOtherSystem() {
  const Item origin = Line("Automatic Platterbolt was enabled on this drive while it was attached to another system.");
  const Items offer = {
      origin,
      Line("Do you want to enable Automatic Platterbolt on this system instead?"),
      Link("Continue", SecurityForm::DriveLock).Callback(12315),
      Link("Cancel", SecurityForm::SelectDriveToLock),
  };
  const Items refusal = {
      origin,
      Line("A BIOS Administrator Password must be defined before you can enable Automatic Platterbolt on this drive."),
  };
  return Group(
      {Group(offer).HiddenIf(Off(Session.AdminPasswordSet)), Group(refusal).HiddenIf(On(Session.AdminPasswordSet))});
}

// The driver that lists the drives inserts the links to this form.
Form DriveLockForm() {
  const Items items = {
      OwnDrive().HiddenIf(On(Drive.AutomaticOnOtherSystem) || Off(Drive.Supported)),
      DriveOfOtherSystem().HiddenIf(Off(Drive.AutomaticOnOtherSystem)),
  };
  return {SecurityForm::DriveLock, "Platterbolt Security Options", items};
}

std::vector<StoreDeclaration> Stores() {
  return {
      Declare<SecurityOptions>(4),
      Declare<TpmOptions>(15),
      Declare<PlatformSupport>(10),
      Declare<FactoryConfigFlags>(11),
      Declare<SetupMiscMemFlags>(14),
      Declare<SystemTags>(12),
      Declare<SecurityMemFlags>(24),
      Declare<SetupMemFlags>(26),
      Declare<TpmPolicy>(36),
      Declare<AdminAtPowerOnAuthPolicy>(56),
      Declare<PwDisplay>(45),
      Declare<WakeOnLanPowerOnPasswordPolicy>(53),
      Declare<PromptOnCapsuleUpdate>(55),
      Declare<Platterbolt>(25),
      Declare<TheftRecoveryFlags>(22),
      Declare<TheftRecoveryUserDisable>(23),
      Declare<IntelTechnologiesOptions>(32768),
      Declare<SoftwareGuardTech>(32846),
      Declare<MbrSaveRestore>(27),
      Declare<GptSaveRestore>(41),
      Declare<PhysicalPresenceInterface>(51),
      Declare<FingerPrintReset>(31),
      Declare<BlockSidAuthSetup>(49),
  };
}

}  // namespace

FormSet SecurityPages() {
  return {
      .Name = "SecurityFormPackage",
      .Id = SecurityFormSetGuid,
      .Class = SetupFormSetClassGuid,
      .ClassNumber = 194,
      .Title = "Security",
      .Stores = Stores(),
      .Locked = Off(Session.Unlocked),
      .Forms =
          {
              Menu(),
              PasswordPoliciesForm(),
              TpmForm(),
              DriveUtilitiesForm(),
              Confirmation(SecurityForm::RestoreDefaults, RestoreDefaultsTitle,
                           Action("Yes", SetupQuestion::ConfirmSecurityDefaults)),
              {SecurityForm::SelectDriveToLock, "Select a Drive", {Insertion(FormLabel::DrivesToLock)}},
              DriveLockForm(),
              {SecurityForm::SelectDriveToErase,
               "Select a Drive",
               {Insertion(FormLabel::DrivesToErase, FormLabel::DrivesToEraseEnd)}},
          },
  };
}

}  // namespace vey::forms
