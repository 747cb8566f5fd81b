#include "dxe/setup_pages/forms/pages.h"

namespace vey::forms {
namespace {

auto& Display = Store<SetupMemFlags>;
auto& Hardware = Store<VeyCpuFlags>;
auto& NetworkUpdates = Store<NetUpdateAllowed>.Value;
auto& UpdateSource = Store<NetUpdateSource>.Value;

Form Menu() {
  auto& identity = Store<MudAndSysIdsDisplay>;
  auto& defaults = Store<RestoreApplyDisplay>;
  const Items items = {
      Link("System Information", MainForm::BasicInformation),
      Action("System Diagnostics", SetupQuestion::Diagnostics),
      Link("Update System BIOS", MainForm::UpdateBios),
      Link("Change Date And Time", MainForm::DateAndTime),
      BlankLine(),
      Link("Set Machine Unique Data", MainForm::UniqueData)
          .HiddenIf(Off(Store<SecurityMemFlags>.SecurityState))
          .GreyedIf(On(identity.LockUniqueData)),
      Link("System IDs", MainForm::SystemIds).GreyedIf(On(identity.LockSystemIds)),
      BlankLine(),
      Link("Replicated Setup", MainForm::ReplicatedSetup),
      Link("Save Custom Defaults", MainForm::SaveCustomDefaults).GreyedIf(On(defaults.LockSaveCustomDefaults)),
      Link("Apply Custom Defaults and Exit", MainForm::ApplyCustomDefaults)
          .GreyedIf(On(defaults.LockApplyCustomDefaults)),
      Link("Apply Factory Defaults and Exit", MainForm::ApplyFactoryDefaults)
          .GreyedIf(On(defaults.LockApplyFactoryDefaults)),
      Link("Ignore Changes and Exit", MainForm::IgnoreChanges),
      Action("Save Changes and Exit", SetupQuestion::SaveChangesAndExit),
  };
  return {RootForm, "Main", items};
}

Item Value(const Wording& label, u32 slot) { return Line(label, Slot(slot)); }
Item Continuation(u32 slot) { return Value(Fixed(SetupText::Empty), slot); }
Item Heading(const Wording& text) { return Group({BlankLine(), Subtitle(text)}); }

Item Tag(const Wording& label, u32 slot) {
  return Group({Value(label, slot), Continuation(slot + 1).ShownIf(On(Display.TagOnTwoLines))});
}

Item ForEachProcessor(auto lines) {
  return Repeat(Hardware.ProcessorPresent.size(),
                [&](usize processor) { return lines(processor).HiddenIf(Off(Hardware.ProcessorPresent[processor])); });
}

Item ProcessorType(usize processor) {
  return Value("Processor " + std::to_string(processor + 1), SetupSlot::ProcessorType + processor);
}

Item ProcessorDetails(usize processor) {
  return Group({
      ProcessorType(processor),
      Value("Processor Speed", SetupSlot::ProcessorSpeed + processor),
      Value("Cache Size (L1/L2/L3)", SetupSlot::CacheSize + processor),
      Value("Processor Stepping", SetupSlot::ProcessorStepping + processor),
      Value("MicroCode Revision", SetupSlot::Microcode + processor),
  });
}

Item MemoryDevice(usize index) {
  const usize array = index / SetupSlot::DevicesPerArray, device = index % SetupSlot::DevicesPerArray;
  return Value(Slot(SetupSlot::MemoryLocator + index), SetupSlot::MemoryContents + index)
      .HiddenIf(Below(Hardware.MemoryDevices[array], device + 1));
}

Item FeatureByteLine(usize line) {
  if (line == 0) return Value("Feature Byte", SetupSlot::FeatureByte);
  return Continuation(SetupSlot::FeatureByte + line).HiddenIf(Below(Display.FeatureByteLines, line + 1));
}

Item UsbTypeCVersions() {
  auto& count = Store<UsbTypeCCount>.Value;
  const auto version = [&](usize controller) {
    return Continuation(SetupSlot::UsbTypeCVersion + controller).HiddenIf(Below(count, controller + 1));
  };
  return Group({Line("USB Type-C Controller(s) Firmware Version:").HiddenIf(Off(count)),
                Repeat(SetupSlot::UsbTypeCControllers, version)});
}

Item BasicInformation() {
  return Group({
      Value("Product Name", SetupSlot::ProductName),
      ForEachProcessor(ProcessorType),
      Value("Memory Size", SetupSlot::MemorySize),
      Value("System BIOS", SetupSlot::SystemBios),
      Value("Born On Date", SetupSlot::BornOnDate),
      Value("Serial Number", SetupSlot::SerialNumber),
      Value("SKU Number", SetupSlot::SkuNumber),
      Value("Universally Unique Identifier (UUID)", SetupSlot::Uuid),
      Tag("Asset Tracking Number", SetupSlot::AssetTrackingNumber),
  });
}

Item AdvancedInformation() {
  return Group({
      Value("Product Name", SetupSlot::ProductName),
      ForEachProcessor(ProcessorDetails),
      Value("Memory Size", SetupSlot::MemorySize),
      Value("Memory Speed", SetupSlot::MemorySpeed),
      Repeat(Hardware.MemoryDevices.size() * SetupSlot::DevicesPerArray, MemoryDevice),
      Group({Value("Panel Type", SetupSlot::PanelType), Value("Panel Serial Number", SetupSlot::PanelSerialNumber)})
          .HiddenIf(Off(Platform.Panel)),

      Heading("FIRMWARE"),
      Value("System BIOS", SetupSlot::SystemBios),
      Value("ME Firmware Version", SetupSlot::MeVersion).HiddenIf(Off(Platform.ManagementEngine)),
      Value("Video BIOS Version", SetupSlot::VideoBiosVersion),
      Value("Silicon Init Revision", SetupSlot::SiliconInitRevision),
      Value("Embedded Controller Firmware Version", SetupSlot::EmbeddedControllerVersion)
          .HiddenIf(Off(Platform.EmbeddedController)),
      Value("Super I/O Firmware Version", SetupSlot::SuperIoVersion).HiddenIf(On(Platform.EmbeddedController)),
      UsbTypeCVersions(),

      Heading("SERVICE"),
      Value("Born On Date", SetupSlot::BornOnDate),
      Value("Serial Number", SetupSlot::SerialNumber),
      Value("SKU Number", SetupSlot::SkuNumber),
      Value("Universally Unique Identifier (UUID)", SetupSlot::Uuid),
      Tag("Asset Tag", SetupSlot::ChassisAssetTag),
      Tag("Asset Tracking Number", SetupSlot::AssetTrackingNumber),
      Repeat(SetupSlot::FeatureByteLines, FeatureByteLine).HiddenIf(Off(Display.AdvancedInformation)),
      Value("Build ID", SetupSlot::BuildId),
      Value("Product Family", SetupSlot::ProductFamily),
      Value("System Board ID", SetupSlot::BoardId),
      Value("System Board CT Number", SetupSlot::BoardCtNumber),
      Value("Primary Battery Serial Number", SetupSlot::BatterySerialNumber).HiddenIf(Off(Platform.PrimaryBattery)),
      Value("Secondary Battery Serial Number", SetupSlot::BatterySerialNumber + 1)
          .HiddenIf(Off(Platform.SecondaryBattery)),

      Group({
                Heading("COMMUNICATION"),
                Value("Integrated MAC Address 1", SetupSlot::MacAddress),
                Value("Integrated MAC Address 2", SetupSlot::MacAddress + 1).HiddenIf(Off(Platform.SecondLan)),
            })
          .HiddenIf(Off(Platform.EmbeddedLan) && Off(Platform.SecondLan)),
  });
}

Form InformationForm() {
  const Items items = {
      Link("Show Advanced System Information", MainForm::AdvancedInformation),
      BlankLine(),
      BasicInformation().HiddenIf(On(Display.AdvancedInformation)),
      AdvancedInformation().ShownIf(On(Display.AdvancedInformation)),
  };
  return {MainForm::BasicInformation, "System Information", items};
}

Form AdvancedInformationForm() {
  return {MainForm::AdvancedInformation,
          "ADVANCED SYSTEM INFORMATION",
          {Link("Show Basic System Information", MainForm::BasicInformation), BlankLine(), AdvancedInformation()}};
}

Form UpdateForm() {
  auto& rollback = Store<BiosRollback>.Value;
  const auto needsNetwork = [](const Items& items) {
    return Group(items).HiddenIf(On(Factory.NetworkUpdateDisabled)).GreyedIf(Off(NetworkUpdates));
  };
  const Items items = {
      Value("Current System BIOS Version:", SetupSlot::BiosVersion),
      Value("Current BIOS Release Date:", SetupSlot::BiosReleaseDate),
      Value("Installation Date of Current BIOS:", SetupSlot::BiosInstallDate),
      Value("Most Recent Update Check:", SetupSlot::LastUpdateCheck),
      BlankLine(),
      needsNetwork({
          Action("Check the Vey web site for BIOS Updates", 28674).HiddenIf(On(UpdateSource)),
          Action("Check the Network for BIOS Updates", 28678).HiddenIf(Off(UpdateSource)),
      }),
      Action("Update BIOS Using Local Media", SetupQuestion::UpdateBiosFromMedia),
      OneOf("BIOS Rollback Policy", rollback,
            Choices({"Unrestricted Rollback to older BIOS", "Restricted Rollback to older BIOS"}))
          .Default(0),
      Action("Minimum BIOS version", 12311).GreyedIf(Off(rollback)),
      Checkbox("Allow BIOS Updates Using a Network", NetworkUpdates)
          .Default(1)
          .HiddenIf(On(Factory.NetworkUpdateDisabled)),
      needsNetwork({
          Link("BIOS Update Preferences", MainForm::UpdatePreferences),
          Link("Network Configuration Settings", MainForm::NetworkSettings),
      }),
  };
  return {MainForm::UpdateBios, "Update System BIOS", items};
}

Form UpdatePreferencesForm() {
  auto& automatic = Store<NetUpdateAutomatic>.Value;
  const Items items = {
      Checkbox("Check for Update on Next Reboot", Store<NetUpdateCheckOnReboot>.Value),
      OneOf("BIOS Source", UpdateSource, Choices({"Vey web site", "Custom URL"})).Default(0),
      Action("Edit Custom URL", 28675).GreyedIf(Off(UpdateSource)),
      OneOf("Automatic BIOS Update Setting", automatic,
            Choices({
                "Do not update",
                "Check for BIOS updates automatically, but let me decide whether to install them",
                "Download and install normal BIOS updates automatically",
                "Download and install important BIOS updates automatically",
            }))
          .Default(0),
      OneOf("BIOS Update Frequency", Store<NetUpdateFrequency>.Value, Choices({"Daily", "Weekly", "Monthly"}))
          .Default(2)
          .GreyedIf(Off(automatic)),
  };
  return {MainForm::UpdatePreferences, "BIOS Update Preferences", {Group(items).HiddenIf(Off(NetworkUpdates))}};
}

Form NetworkSettingsForm() {
  auto& proxy = Store<NetworkUseProxy>.Value;
  auto& manualIp = Store<NetworkIpMethod>.Value;
  auto& manualDns = Store<NetworkDnsMethod>.Value;
  const Options methods = Choices({"Automatic", "Manual"});
  const Items items = {
      Checkbox("Proxy Server", proxy),
      Action("Edit Proxy Server", 28928).GreyedIf(Off(proxy)),
      Action("Test Network Connection", 28677),
      OneOf("IPv4 Configuration", manualIp, methods).Default(0).Callback(28934),
      Group({Action("IPv4 Address", 28931), Action("IPv4 Subnet Mask", 28932), Action("IPv4 Gateway", 28933)})
          .GreyedIf(Off(manualIp)),
      OneOf("DNS Configuration", manualDns, methods).Default(0).GreyedIf(On(manualIp)),
      Action("DNS Addresses", 28929).GreyedIf(Off(manualDns)),
      Number("Data transfer timeout", Store<NetworkTimeout>.Value, {1, 65535}).Default(30),
      Checkbox("Force HTTP no-cache", Store<NetworkNoCache>.Value),
  };
  return {MainForm::NetworkSettings, "Network Configuration Settings", {Group(items).HiddenIf(Off(NetworkUpdates))}};
}

Form DateAndTimeForm() {
  const Items items = {
      ClockDate("Set Date (MM/DD/YYYY): ", {.Year = 2015, .Month = 1, .Day = 1}).Id(28),
      ClockTime("Set Time (HH:MM): ", {.Hour = 12, .Minute = 30}).Id(29),
  };
  return {MainForm::DateAndTime, "Change Date And Time", items};
}

// The action's handler edits the field in the browser's buffer.
Item TextEditor(SetupText title, QuestionId id, Member field) {
  return Group({Action(Fixed(title), id), Hidden(field)});
}

Form UniqueDataForm() {
  auto& machine = Store<MachineUniqueData>;
  const Items items = {
      TextEditor(SetupText::FeatureByte, SetupQuestion::FeatureByte, Store<FactoryConfig>.FeatureByte),
      TextEditor(SetupText::BuildId, SetupQuestion::BuildId, Store<BuildId>.Id),
      TextEditor(SetupText::SerialNumber, SetupQuestion::SerialNumber, machine.SerialNumber),
      TextEditor(SetupText::SkuNumber, SetupQuestion::SkuNumber, machine.SkuNumber),
      TextEditor(SetupText::ProductFamily, SetupQuestion::ProductFamily, machine.ProductFamily),
      TextEditor(SetupText::BoardCtNumber, SetupQuestion::BoardCtNumber, machine.BoardCtNumber),
      TextEditor(SetupText::ProductName, SetupQuestion::ProductName, machine.ProductName),
  };
  return {MainForm::UniqueData, "Set Machine Unique Data", items};
}

Form SystemIdsForm() {
  auto& tags = Store<SystemTags>;
  const Items items = {
      TextEditor(SetupText::AssetTrackingNumber, SetupQuestion::AssetTrackingNumber, tags.AssetTrackingNumber),
      TextEditor(SetupText::OwnershipTag, SetupQuestion::OwnershipTag, tags.OwnershipTag),
  };
  return {MainForm::SystemIds, "System IDs", items};
}

Form ReplicatedSetupForm() {
  const Items items = {
      Action("Backup current settings to USB device", 4111),
      Action("Restore current settings from USB device", 4112)
          .GreyedIf(On(Store<RestoreApplyDisplay>.LockRestoreFromUsb)),
  };
  return {MainForm::ReplicatedSetup, "Replicated Setup", items};
}

std::vector<StoreDeclaration> Stores() {
  return {
      Declare<BootOptions>(6),
      Declare<PlatformSupport>(10),
      Declare<VeyCpuFlags>(13),
      Declare<SetupMiscMemFlags>(14),
      Declare<FactoryConfig>(18),
      Declare<BuildId>(19),
      Declare<MachineUniqueData>(7),
      Declare<SecurityMemFlags>(24),
      Declare<SetupMemFlags>(26),
      Declare<FactoryConfigFlags>(11),
      Declare<BiosRollback>(37),
      Declare<BiosMajorMinorVersion>(39),
      Declare<RestoreApplyDisplay>(46),
      Declare<MudAndSysIdsDisplay>(47),
      Declare<NetUpdateAllowed>(28672),
      Declare<NetUpdateSource>(28674),
      Declare<NetUpdateFrequency>(28676),
      Declare<NetUpdateAutomatic>(28677),
      Declare<NetUpdateCheckOnReboot>(28673),
      Declare<NetUpdateCustomUrl>(28675),
      Declare<NetworkUseProxy>(28928),
      Declare<NetworkDnsMethod>(28931),
      Declare<NetworkIpMethod>(28932),
      Declare<NetworkTimeout>(28929),
      Declare<NetworkNoCache>(28930),
      Declare<NetworkProxyServer>(28933),
      Declare<NetworkDnsAddresses>(28934),
      Declare<NetworkStaticIp>(28935),
      Declare<NetworkStaticMask>(28936),
      Declare<NetworkStaticGateway>(28937),
      Declare<UsbTypeCController>(43),
      Declare<UsbTypeCCount>(44),
      Declare<SystemTags>(12),
  };
}

}  // namespace

FormSet MainPages() {
  return {
      .Name = "MainFormPackage",
      .Id = MainFormSetGuid,
      .Class = SetupFormSetClassGuid,
      .ClassNumber = 193,
      .Title = "Main",
      .Stores = Stores(),
      .Forms =
          {
              Menu(),
              InformationForm(),
              AdvancedInformationForm(),
              UpdateForm(),
              UpdatePreferencesForm(),
              NetworkSettingsForm(),
              DateAndTimeForm(),
              UniqueDataForm(),
              SystemIdsForm(),
              ReplicatedSetupForm(),
              Confirmation(MainForm::SaveCustomDefaults, "Save Custom Defaults",
                           Link("Yes", RootForm).Callback(SetupQuestion::SaveCustomDefaults)),
              Confirmation(MainForm::ApplyCustomDefaults, "Apply Custom Defaults and Exit",
                           Action("Yes", SetupQuestion::ApplyCustomDefaults)),
              Confirmation(MainForm::ApplyFactoryDefaults, "Apply Factory Defaults and Exit",
                           Action("Yes", SetupQuestion::ApplyFactoryDefaults)),
              Confirmation(MainForm::IgnoreChanges, "Ignore Changes and Exit",
                           Action("Yes", SetupQuestion::IgnoreChangesAndExit)),
          },
  };
}

}  // namespace vey::forms
