#include "dxe/setup_pages/forms/pages.h"

namespace vey::forms {
namespace {

auto& Security = Store<SecurityOptions>;
auto& Amt = Store<MeOptions>;
auto& Labels = Store<ElectronicLabel>;

Condition DeepSleepIsOn() { return On(Store<DeepS3>.Value) && On(Store<DeepS3Support>.Value); }

Form Menu() {
  const Items items = {
      Link("Display Language", AdvancedForm::Language),
      Link("Scheduled Power-On", AdvancedForm::ScheduledPowerOn),
      Link("Boot Options", AdvancedForm::Boot),
      Link("Secure Boot Configuration", AdvancedForm::SecureBoot),
      Link("System Options", AdvancedForm::System),
      Link("Built-In Device Options", AdvancedForm::BuiltInDevices),
      Link("Port Options", AdvancedForm::Ports),
      Link("Option ROM Launch Policy", AdvancedForm::OptionRoms),
      Link("Graphics Configuration", AdvancedForm::Graphics).HiddenIf(Below(Store<GraphicsConfiguration>.Adapters, 2)),
      Link("Power Management Options", AdvancedForm::PowerManagement),
      Link("Remote Management Options", AdvancedForm::RemoteManagement)
          .HiddenIf(Off(Amt.Supported) || Off(Platform.ManagementEngine)),
      Link("Electronic Labels", AdvancedForm::ElectronicLabels).HiddenIf(Off(Labels.Supported)),
      Link("Chipset Advanced Setup Options", AdvancedForm::Chipset).HiddenIf(Off(Store<ChipsetOptions>.Supported)),
      Link("MAC Address Pass Through", AdvancedForm::MacAddress).Callback(34067),
      Insertion(FormLabel::AdvancedMenu),
  };
  return {RootForm, "Advanced", items};
}

Form LanguageForm() {
  std::vector<Wording> names;
  for (const u32 slot : SetupSlot::LanguageNames) names.push_back(Slot(slot));
  auto& language = Store<SetupLanguage>;
  const Items items = {
      OneOf(Slot(SetupSlot::SelectLanguage), language.Language, Choices(names))
          .Default(0)
          .Callback(SetupQuestion::Language),
      OneOf("Select Keyboard Layout", language.KeyboardLayout, Choices(names)).Default(0).Callback(12292),
  };
  return {AdvancedForm::Language, "Display Language", items};
}

Form ScheduledPowerOnForm() {
  auto& schedule = Store<BiosPowerOn>;
  const std::array days = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  const Items items = {
      Repeat(days.size(), [&](usize day) { return Checkbox(days[day], schedule.Weekdays[day]); }),
      Number("Hour", schedule.Hour, {0, 23}),
      Number("Minute", schedule.Minute, {0, 59}),
  };
  return {AdvancedForm::ScheduledPowerOn, "Scheduled Power-On", items};
}

// One of the two lists must stay enabled.
Item BootList(const char* prompt, QuestionId id, const VendorBootList& list, const VendorBootList& other) {
  return Checkbox(prompt, list.ListEnabled)
      .Default(1)
      .Id(id)
      .GreyedIf(Off(Security.LegacySupport) || Off(other.ListEnabled));
}

Form BootForm() {
  auto& boot = Store<BootOptions>;
  auto& powerOn = Store<MiscMobileKbcBootOptionConfig>;
  auto& uefi = Store<UefiBootOrder>.List;
  auto& legacy = Store<LegacyBootOrder>.List;
  std::vector<Wording> delays;
  for (int seconds = 0; seconds <= 60; seconds += 5) delays.emplace_back(std::to_string(seconds));
  const Items items = {
      OneOf("Startup Delay (sec.)", boot.StartupDelay, Choices(delays)).Callback(15),
      Checkbox("Fast Boot", boot.FastBoot)
          .Callback(SetupQuestion::FastBoot)
          .GreyedIf(On(Session.PowerOnPasswordSet) || On(Session.FastBootBlocked)),
      Checkbox("CD-ROM Boot", boot.CdRomBoot).Default(1).Id(16).HiddenIf(Off(Platform.CdRom)),
      Checkbox("USB Storage Boot", boot.UsbStorageBoot).Default(1).Id(17).HiddenIf(On(Platform.NoUsbStorage)),
      Checkbox("Network (PXE) Boot", boot.NetworkBoot).Default(1).Id(18),
      Checkbox("Power On When AC Detected", powerOn.PowerOnWithAc).GreyedIf(On(Store<PowerControl>.Value)),
      Checkbox("Power On When Lid is Opened", powerOn.PowerOnWithLid),
      Checkbox("Prompt on Battery Errors", Store<BatteryErrorOption>.Value),
      Checkbox("Prompt on Memory Size Change", Store<ConfigChangePrompt>.MemorySize),
      Checkbox("Prompt on Fixed Storage Change", Store<ConfigChangePrompt>.FixedStorage),
      Checkbox("Audio Alerts During Boot", Store<AudioAlert>.Enabled).Callback(24),
      Hidden(Store<AudioAlert>.Supported),
      Checkbox("NumLock on at boot", Store<DeviceOptions>.NumLock).Default(1).Id(25),
      BootList("UEFI Boot Order", 26, uefi, legacy),
      Insertion(FormLabel::FirstBootList),
      BootList("Legacy Boot Order", 27, legacy, uefi),
      Insertion(FormLabel::SecondBootList),
  };
  return {AdvancedForm::Boot, "Boot Options", items};
}

Form SecureBootForm() {
  auto& keys = Store<SecurityMemFlags>;
  auto& mayDisableCa = Store<UefiCaAllowDisable>.Value;
  const Items items = {
      OneOf("Configure Legacy Support and Secure Boot", keys.LegacyAndSecureBoot,
            Choices({
                "Legacy Support Enable and Secure Boot Disable",
                "Legacy Support Disable and Secure Boot Enable",
                "Legacy Support Disable and Secure Boot Disable",
            }))
          .Default(0)
          .Id(8217),
      Checkbox("Import Custom Secure Boot keys", keys.ImportKeys)
          .Callback(12313)
          .GreyedIf(On(keys.ClearKeys) || On(keys.ResetKeys)),
      Checkbox("Clear Secure Boot keys", keys.ClearKeys)
          .Callback(8218)
          .GreyedIf(On(keys.ImportKeys) || On(keys.ResetKeys)),
      Checkbox("Reset Secure Boot keys to factory defaults", keys.ResetKeys)
          .Callback(8219)
          .GreyedIf(On(keys.ImportKeys) || On(keys.ClearKeys)),
      Checkbox("Enable MS UEFI CA key", Store<UefiCaState>.Value)
          .GreyedIf(On(Security.LocksUefiCaKey) || Off(mayDisableCa)),
      Group({
                Line("Not ready to disable MS UEFI CA Key."),
                Line("Check video configuration to determine if your graphics device is meant to use Device Guard."),
            })
          .HiddenIf(On(mayDisableCa)),
      OneOf("Ready BIOS for Device Guard Use", Store<DeviceGuardState>.Value,
            Choices({"Do Nothing", "Configure on Next Boot", "Clear Configuration on Next Boot"}))
          .GreyedIf(Off(Session.AdminPasswordSet) && Off(keys.SecurityState)),
      Hidden(keys.Hidden6),
      Hidden(keys.Hidden8),
      Hidden(Security.Hidden8),
  };
  return {AdvancedForm::SecureBoot, "Secure Boot Configuration", items};
}

Item ProcessorFeatures() {
  auto& intel = Store<IntelTechnologiesOptions>;
  auto& onBattery = Store<TurboBoostOnDcConfig>;
  const Condition txtIsOn = On(intel.Txt) && On(intel.TxtSupported);
  const Items turbo = {
      Checkbox("Turbo-boost", intel.Turbo),
      Checkbox("Enable Turbo Boost on DC", onBattery.Enabled).Callback(34304).GreyedIf(Off(onBattery.BatterySuffices)),
  };
  const Items threads = {
      Checkbox("Hyperthreading", intel.Hyperthreading).HiddenIf(Off(intel.HyperthreadingSupported)),
      Checkbox("Multi-processor", intel.MultiProcessor).HiddenIf(Off(intel.MultiProcessorSupported)),
  };
  const Items virtualization = {
      Checkbox("Virtualization Technology (VTx)", intel.Vtx).HiddenIf(Off(intel.VtxSupported)),
      Checkbox("Virtualization Technology for Directed I/O (VTd)", intel.Vtd)
          .Callback(41120)
          .HiddenIf(Off(intel.VtdSupported)),
  };
  return Group({
      Group(turbo).HiddenIf(Off(intel.TurboSupported)),
      Line("Turbo Boost on DC feature is not available, because battery does not meet minimum system requirements.")
          .ShownIf(Off(onBattery.BatterySuffices)),
      Group(threads).GreyedIf(DeepSleepIsOn()),
      Line("    Hyperthreading and Multi-processor has been enabled and grayed out because Deep sleep is set to On.")
          .ShownIf(DeepSleepIsOn()),
      Group(virtualization).GreyedIf(txtIsOn),
      Line("    VTx and VTd cannot be disabled while TXT is enabled.").ShownIf(txtIsOn),
  });
}

Form SystemForm() {
  auto& typeC = Store<UsbTypeCController>;
  const Items items = {
      Checkbox("Configure Storage Controller for RAID", Store<SetupMemFlags>.Raid)
          .Callback(12304)
          .HiddenIf(Off(Platform.Raid)),
      ProcessorFeatures(),
      Checkbox("Launch Hotkeys without Fn Keypress", Store<MiscMobileKbcDevConfig>.HotkeysWithoutFn),
      Checkbox("Fast Charge", Store<MiscMobileKbcDevConfig>.FastCharge),
      Checkbox("Swap Fn and Ctrl (Keys)", Store<MiscMobileKbcDevSwapConfig>.Value),
      Checkbox("Special Keys mapped to Fn + keypress", Store<MiscMobileKbcHiddenHotkeyConfig>.Value),
      Checkbox("USB Type-C Controller Firmware Update", typeC.FirmwareUpdate)
          .HiddenIf(Off(Store<UsbTypeCCount>.Value) || Off(typeC.UpdateSupported)),
  };
  return {AdvancedForm::System, "System Options", items};
}

Form OptionRomForm() {
  const Item policy = OneOf("Configure Option ROM Launch Policy", Store<DeviceOptions>.RomPolicy,
                            Choices({"All Legacy", "All UEFI", "All UEFI Except Video"}))
                          .Default(0)
                          .Id(SetupQuestion::OptionRomPolicy)
                          .GreyedIf(Off(Security.LegacySupport));
  return {AdvancedForm::OptionRoms, "Option ROM Launch Policy", {policy}};
}

Item BatteryHealth() {
  enum { Health, Balanced, Duration };
  auto& mode = Store<MiscMobileKbcBatteryMgmt>.Value;
  return Group({
      OneOf("Battery Health Manager", mode,
            {{Health, "Maximize my battery health"},
             {Balanced, "Let Vey manage my battery charging"},
             {Duration, "Maximize my battery duration"}})
          .Default(Health),
      Line("This setting will maximize battery health by lowering your maximum battery charge level to 80%.")
          .ShownIf(Is(mode, Health)),
      Line("Select this option if you stay plugged in most of the time.").ShownIf(Is(mode, Health)),
      Line("Vey will balance your battery health and battery duration").ShownIf(Is(mode, Balanced)),
      Line("Your battery will always charge to 100% to maximize your battery duration. This may shorten your battery "
           "lifespan")
          .ShownIf(Is(mode, Duration)),
  });
}

Form PowerManagementForm() {
  const Items usbWarning = {
      Line(
          "    Warning!! Due to Deep Sleep is Enabled, if you remove AC power from the computer, Wake on USB function"),
      Line("    will be automatically disabled."),
  };
  const Items items = {
      Checkbox("Runtime Power Management", Store<CpuPwrMgmt>.RuntimePowerManagement),
      Checkbox("Extended Idle Power States", Store<CpuPwrMgmt>.ExtendedIdleStates),
      Checkbox("Deep sleep", Store<DeepS3>.Value).Callback(34816).HiddenIf(Off(Store<DeepS3Support>.Value)),
      Checkbox("Wake when Lid is Opened", Store<MiscMobileKbcPwrMgmt>.WakeWithLid),
      Checkbox("Wake When AC is Detected", Store<MiscMobileKbcExtendPwrMgmt>.Value),
      Checkbox("Wake on USB", Store<WakeOnUsb>.Value),
      Group(usbWarning).ShownIf(DeepSleepIsOn()),
      Checkbox("Power Control", Store<PowerControl>.Value)
          .Callback(34308)
          .HiddenIf(Off(Platform.PowerControl))
          .GreyedIf(On(Store<MiscMobileKbcBootOptionConfig>.PowerOnWithAc)),
      BatteryHealth(),
  };
  return {AdvancedForm::PowerManagement, "Power Management Options", items};
}

Form RemoteManagementForm() {
  const Options minutes = Choices({"5", "10", "15", "20", "25"});
  const Items provisioning = {
      Checkbox("USB Key Provisioning Support", Amt.UsbKeyProvisioning).Id(172),
      Checkbox("USB Redirection Support", Amt.UsbRedirection).Id(173),
      OneOf("Unconfigure AMT on next boot", Amt.Unconfigure, Choices({"Do Not Apply", "Apply"}))
          .Default(0)
          .Callback(174),
  };
  const Items timers = {
      OneOf("    OS Watchdog Timer (min.)", Amt.OsWatchdogTime, minutes).Default(0).Callback(179),
      OneOf("    BIOS Watchdog Timer (min.)", Amt.BiosWatchdogTime, minutes).Default(0).Callback(180),
  };
  const Items settings = {
      Group(provisioning).GreyedIf(On(Amt.ProvisioningLocked)),
      OneOf("SOL Terminal Emulation Mode", Amt.SolTerminalVt100, Choices({"ANSI", "VT100"})).Default(0).Callback(175),
      Checkbox("Show Unconfigure ME Confirmation Prompt", Amt.ConfirmUnconfigure).Id(176),
      Checkbox("Verbose Boot Messages", Amt.VerboseBootMessages).Id(177),
      Checkbox("Watchdog Timer", Amt.Watchdog).Id(178),
      Group(timers).GreyedIf(Off(Amt.Watchdog)),
      OneOf("CIRA Timeout (min.)", Amt.CiraTimeout, Choices({"1 min", "2 mins", "3 mins", "4 mins", "Never"}))
          .Default(0)
          .Callback(181),
  };
  return {AdvancedForm::RemoteManagement,
          "Remote Management Options",
          {Checkbox("Active Management (AMT)", Amt.ActiveManagement).Id(171),
           Group(settings).GreyedIf(Off(Amt.ActiveManagement))}};
}

Form ElectronicLabelsForm() {
  constexpr QuestionId FirstLabel = 34048;
  const std::array<std::string, 9> devices = {"WWAN ",  "WLAN ",   "Modem ", "Bluetooth ", "NFC ", "NIC ",
                                              "WiGig ", "System ", ""};
  const auto label = [&](usize index) {
    return Action(devices[index] + "Electronic Label", FirstLabel + index).HiddenIf(Off(Labels.Present[index]));
  };
  return {AdvancedForm::ElectronicLabels,
          "Electronic Labels",
          {Repeat(devices.size(), label).HiddenIf(Off(Labels.Supported))}};
}

Form MacAddressForm() {
  auto& host = Store<VeyHostBaseMacAddress>;
  auto& reuse = Store<VeyHbmaEmbeddedLanConfig>.ReuseAddress;
  const Items details = {
      Insertion(FormLabel::MacAddress)
          .GreyedIf(On(reuse) || (Is(host.Source, host.SystemAddress) && Off(host.Hidden1))),
      Checkbox("Reuse Embedded LAN Address", reuse).Callback(34068).HiddenIf(Off(Platform.EmbeddedLan)),
      Insertion(FormLabel::MacAddressSecond),
      Insertion(FormLabel::MacAddressThird),
  };
  const Items items = {
      OneOf("Host Based MAC Address", host.Source, Choices({"Disabled", "System Address", "Custom Address"}))
          .Default(host.SystemAddress)
          .Callback(34060),
      Group(details).GreyedIf(Is(host.Source, host.Disabled)),
  };
  return {AdvancedForm::MacAddress, "MAC Address Pass Through", items};
}

std::vector<StoreDeclaration> Stores() {
  return {
      Declare<SetupLanguage>(16),
      Declare<LegacyPortOptions>(1),
      Declare<SecurityOptions>(4),
      Declare<BootOptions>(6),
      Declare<AudioAlert>(30),
      Declare<LegacyBootOrder>(8),
      Declare<UefiBootOrder>(9),
      Declare<DeviceOptions>(5),
      Declare<HddOptions>(2),
      Declare<PlatformSupport>(10),
      Declare<SetupMiscMemFlags>(14),
      Declare<SecurityMemFlags>(24),
      Declare<SetupMemFlags>(26),
      Declare<FactoryConfigFlags>(11),
      Declare<UefiCaState>(34),
      Declare<DeviceGuardState>(42),
      Declare<UefiCaAllowDisable>(50),
      Declare<BiosPowerOn>(20),
      Declare<PlatformPortOptions>(32769),
      Declare<PlatformMiscDeviceConfigurations>(32771),
      Declare<PlatformMiscBuiltInDeviceOptions>(32772),
      Declare<PlatformMiscBootOptions>(32774),
      Declare<GraphicsConfiguration>(17),
      Declare<MiscMobileKbcBootOptionConfig>(32787),
      Declare<BatteryErrorOption>(32866),
      Declare<ConfigChangePrompt>(32870),
      Declare<UmaVideoMemory>(32776),
      Declare<HybridGraphicsSetup>(32773),
      Declare<SystemAudioDevice>(32836),
      Declare<SystemAudioInfo>(32837),
      Declare<SmartSoundTech>(32839),
      Declare<SmartSoundSupport>(32840),
      Declare<WirelessDevsSupport>(34310),
      Declare<WirelessDevs>(34309),
      Declare<SwrfLedControl>(34306),
      Declare<WirelessDevId>(34311),
      Declare<WirelessDevsFeature>(34313),
      Declare<MiscMobileKbcBuiltInConfig>(32779),
      Declare<MiscMobileKbcExtendConfig>(32789),
      Declare<VeyDimscreen>(32775),
      Declare<CommonBuiltInDevsConfig>(32816),
      Declare<CommonBuiltInDevsSuppress>(32817),
      Declare<NfcConfigBuiltinOptions>(32865),
      Declare<NfcOptionImplemented>(32864),
      Declare<DisableBatteryOnNextBoot>(34314),
      Declare<CpuPwrMgmt>(32785),
      Declare<DeepS3>(32781),
      Declare<DeepS3Support>(32782),
      Declare<MiscMobileKbcPwrMgmt>(32786),
      Declare<MiscMobileKbcExtendPwrMgmt>(32792),
      Declare<WakeOnUsb>(32780),
      Declare<PowerControl>(32869),
      Declare<MiscMobileKbcBatteryMgmt>(32795),
      Declare<IntelTechnologiesOptions>(32768),
      Declare<TpmOptions>(15),
      Declare<MiscMobileKbcDevConfig>(32778),
      Declare<MiscMobileKbcDevSwapConfig>(32788),
      Declare<MiscMobileKbcDevHighResConfig>(32793),
      Declare<MiscMobileKbcHiddenHotkeyConfig>(32794),
      Declare<MiscMobileKbcSwapKeysConfig>(32796),
      Declare<TurboBoostOnDcConfig>(34305),
      Declare<FlashMediaReader>(32838),
      Declare<ExUsbPortConfig2>(32848),
      Declare<ExUsbPortImplementation2>(32849),
      Declare<SmartCard>(32783),
      Declare<DriveEnable>(32882),
      Declare<SlotTypeImplemented>(32883),
      Declare<MeOptions>(32770),
      Declare<ElectronicLabel>(32784),
      Declare<ChipsetOptions>(32867),
      Declare<SoftwareGuardTech>(32846),
      Declare<VeyHostBaseMacAddress>(34057),
      Declare<VeyHbmaPriorityList>(34058),
      Declare<VeyHbmaAddressSubmit>(34059),
      Declare<VeyHbmaEmbeddedLanConfig>(34070),
      Declare<UsbControlOptions>(29),
      Declare<UsbTypeCController>(43),
      Declare<UsbTypeCCount>(44),
  };
}

}  // namespace

FormSet AdvancedPages() {
  return {
      .Name = "AdvancedFormPackage",
      .Id = AdvancedFormSetGuid,
      .Class = SetupFormSetClassGuid,
      .ClassNumber = 200,
      .Title = "Advanced",
      .Stores = Stores(),
      .Locked = Off(Session.Unlocked),
      .Forms =
          {
              Menu(),
              LanguageForm(),
              ScheduledPowerOnForm(),
              BootForm(),
              SecureBootForm(),
              SystemForm(),
              BuiltInDevicesForm(),
              PortsForm(),
              OptionRomForm(),
              {AdvancedForm::Graphics, "Graphics Configuration", {Insertion(FormLabel::Graphics)}},
              PowerManagementForm(),
              RemoteManagementForm(),
              ElectronicLabelsForm(),
              ChipsetForm(),
              RootPortsForm(),
              MacAddressForm(),
          },
  };
}

}  // namespace vey::forms
