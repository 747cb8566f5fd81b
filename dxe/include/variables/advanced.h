// The variables of the Advanced pages. Fields such as Supported, Present and Absent describe the board: the platform
// sets them, and the pages only test them.
#pragma once

#include "dxe/include/setup_variables.h"
#include "dxe/include/variables/layout.h"

namespace vey {

// Language, power-on and boot

struct SetupLanguage : SetupVariable<u"VEY_SetupLanguage"> {
  u8 Language;
  u8 KeyboardLayout;
};

struct [[gnu::packed]] BiosPowerOn : SetupVariable<u"BiosPowerOn"> {
  std::array<u8, 7> Weekdays;  // from Sunday
  u16 Hour;
  u16 Minute;
};
static_assert(sizeof(BiosPowerOn) == 11);

struct AudioAlert : SetupVariable<u"VEY_AudioAlert"> {
  u8 Enabled;
  u8 Supported;
};

struct MiscMobileKbcBootOptionConfig : SetupVariable<u"MiscMobileKBCBootOptionConfig"> {
  u8 PowerOnWithAc;
  u8 PowerOnWithLid;
};

struct ConfigChangePrompt : SetupVariable<u"ConfigChangePrompt"> {
  u8 MemorySize;
  u8 FixedStorage;
  std::array<u8, 12> Reserved2;
};

using BatteryErrorOption = SingleValue<u"BatteryErrorOption">;
using UefiCaState = SingleValue<u"UefiCAState">;
using UefiCaAllowDisable = SingleValue<u"UefiCaAllowDisable">;
using DeviceGuardState = SingleValue<u"DeviceGuardState">;

// System options

struct HddOptions : SetupVariable<u"HddOptions"> {
  static constexpr u8 RaidMode = 2;
  u8 Mode;
  u8 Reserved1;
};

struct IntelTechnologiesOptions : SetupVariable<u"IntelTechnologiesOptions"> {
  u8 Vtx;
  u8 Vtd;
  u8 Txt;
  u8 VtxSupported;
  u8 VtdSupported;
  u8 TxtSupported;
  u8 Hyperthreading;
  u8 HyperthreadingSupported;
  u8 Turbo;
  u8 TurboSupported;
  u8 MultiProcessor;
  u8 MultiProcessorSupported;
};
static_assert(sizeof(IntelTechnologiesOptions) == 12);

struct TurboBoostOnDcConfig : SetupVariable<u"TurboBoostOnDCConfig"> {
  u8 BatterySuffices;
  u8 Enabled;
};

struct MiscMobileKbcDevConfig : SetupVariable<u"MiscMobileKBCDevConfig"> {
  u8 HotkeysWithoutFn;
  u8 Reserved1;
  u8 FastCharge;
};

struct UsbTypeCController : SetupVariable<u"VEY_UsbTypeCController"> {
  u8 UpdateSupported;
  u8 FirmwareUpdate;
};

using UsbTypeCCount = SingleValue<u"VEY_UsbTypeCCount">;
using MiscMobileKbcDevSwapConfig = SingleValue<u"MiscMobileKBCDevSwapConfig">;
using MiscMobileKbcHiddenHotkeyConfig = SingleValue<u"MiscMobileKBCHiddenHotkeyConfig">;

// Built-in devices

struct GraphicsConfiguration : SetupVariable<u"VEY_GraphicsConfiguration"> {
  u8 Adapters;
  u8 Reserved1;
};

struct UmaVideoMemory : SetupVariable<u"UmaVideoMemory"> {
  u8 Size;
  u8 Supported;
  u8 Choices;  // which list of sizes is offered
  std::array<u8, 10> Reserved3;
};

struct HybridGraphicsSetup : SetupVariable<u"HybridGraphicsSetup"> {
  static constexpr u8 NotSupported = 128;
  u8 Mode;
  u8 Support;
  u8 Choices;  // which list of modes is offered
  std::array<u8, 8> Reserved3;
  u8 Suppressed;
  std::array<u8, 11> Reserved12;
};
static_assert(offsetof(HybridGraphicsSetup, Suppressed) == 11 && sizeof(HybridGraphicsSetup) == 23);

struct SystemAudioDevice : SetupVariable<u"SystemAudioDevice"> {
  u8 Audio;
  u8 Microphone;
  u8 Speakers;
  u8 Headphones;
};

struct SystemAudioInfo : SetupVariable<u"SystemAudioInfo"> {
  u8 AudioAbsent;
  u8 MicrophoneAbsent;
  u8 SpeakersAbsent;
  u8 HeadphonesAbsent;
};

struct WirelessDevs : SetupVariable<u"WirelessDevs"> {
  u8 Bluetooth;
  u8 Wlan;
  u8 WiGig;
  u8 Wwan;
  u8 Gps;
  u8 LanWlanSwitching;
  u8 LockButton;
  u8 WwanQuickConnect;
  u8 WakeOnWlan;
};

struct WirelessDevsSupport : SetupVariable<u"WirelessDevsSupport"> {
  u8 WiGig;
  u8 WakeOnWlan;
  u8 Button;
};

struct WirelessDevId : SetupVariable<u"WirelessDev_ID"> {
  std::array<u8, 28> Reserved0;
  u8 WwanHasGps;
  std::array<u8, 2> Reserved29;
};

struct WirelessDevsFeature : SetupVariable<u"WirelessDevsFeature"> {
  u8 WakeOnWiGig;
  std::array<u8, 14> Reserved1;
};

struct MiscMobileKbcBuiltInConfig : SetupVariable<u"MiscMobileKBCBuiltInConfig"> {
  u8 FanAbsent;
  u8 FanAlwaysOn;
  u8 BacklightTimeout;
  u8 BoostConverter;
  u8 WakeOnLanOnBattery;
  u8 BacklightPresent;
};

struct MiscMobileKbcExtendConfig : SetupVariable<u"MiscMobileKBCExtendConfig"> {
  u8 QuietFan;
  std::array<u8, 3> Reserved1;
};

struct VeyDimscreen : SetupVariable<u"VeyDimscreen"> {
  u8 Supported;
  u8 Forced;
};

struct CommonBuiltInDevsConfig : SetupVariable<u"CommonBuiltInDevsConfig"> {
  u8 Camera;
  u8 RearCamera;
  u8 Fingerprint;
  u8 Touch;
};

struct CommonBuiltInDevsSuppress : SetupVariable<u"CommonBuiltInDevsSuppress"> {
  u8 CameraAbsent;
  u8 RearCameraAbsent;
  u8 FingerprintAbsent;
  u8 TouchAbsent;
};

using SmartSoundTech = SingleValue<u"SmartSoundTech">;
using SmartSoundSupport = SingleValue<u"SmartSoundSupport">;
using NfcConfigBuiltinOptions = SingleValue<u"NfcConfigBuiltinOptions">;
using NfcOptionImplemented = SingleValue<u"NfcOptionImplemented">;
using DisableBatteryOnNextBoot = SingleValue<u"DisableBatteryOnNextBoot">;

// Ports

struct LegacyPortOptions : SetupVariable<u"LegacyPortOptions"> {
  std::array<u8, 6> Enabled;  // serial A to D, parallel A and B
};

namespace UsbSide {
enum : u8 { Front, Rear, Left, Right, Top, Bottom, Count };
}

struct [[gnu::packed]] ExUsbPortConfig2 : SetupVariable<u"ExUsbPortConfig2"> {
  struct Group {
    u8 Enabled;
    std::array<u8, 10> Ports;
  };
  std::array<Group, UsbSide::Count> Sides;
  u8 DockingPorts;
  u8 OptionPort;
  u8 LegacyCharging;
  u16 ChargingThreshold;  // percent of the battery
  std::array<u8, UsbSide::Count> TypeCCharging;
  std::array<u8, 8> Reserved77;
};
static_assert(offsetof(ExUsbPortConfig2, DockingPorts) == 66 && sizeof(ExUsbPortConfig2) == 85);

struct ExUsbPortImplementation2 : SetupVariable<u"ExUsbPortImplementation2"> {
  static constexpr u8 DockOnLeft = 2, DockOnRight = 3;
  static constexpr u8 ChargingWithoutThreshold = 2;
  struct Group {
    u8 Present;
    u8 PortCount;
  };
  std::array<Group, UsbSide::Count> Sides;
  u8 Dock;
  u8 OptionPort;
  u8 LegacyCharging;
  std::array<u8, UsbSide::Count> TypeCCharging;
  u8 UnnamedTypeCSide;
  std::array<u8, 8> Reserved22;
};
static_assert(offsetof(ExUsbPortImplementation2, UnnamedTypeCSide) == 21 && sizeof(ExUsbPortImplementation2) == 30);

struct FlashMediaReader : SetupVariable<u"FlashMediaReader"> {
  u8 Enabled;
  u8 Present;
};

struct SmartCard : SetupVariable<u"SmartCard"> {
  u8 Enabled;
  u8 PowerSavings;
  u8 Present;
};

struct DriveSlots {
  std::array<u8, 6> M2;
  std::array<u8, 6> Sata;
};
struct DriveEnable : SetupVariable<u"DriveEnable">, DriveSlots {};
struct SlotTypeImplemented : SetupVariable<u"SlotTypeImplemented">, DriveSlots {};

using UsbControlOptions = SingleValue<u"VEY_UsbControlOptions">;

// Power management

struct CpuPwrMgmt : SetupVariable<u"CpuPwrMgmt"> {
  u8 RuntimePowerManagement;
  u8 ExtendedIdleStates;
};

struct MiscMobileKbcPwrMgmt : SetupVariable<u"MiscMobileKBCPwrMgmt"> {
  u8 WakeWithLid;
  u8 Reserved1;
};

using DeepS3 = SingleValue<u"DeepS3">;
using DeepS3Support = SingleValue<u"DeepS3Support">;
using MiscMobileKbcExtendPwrMgmt = SingleValue<u"MiscMobileKBCExtendPwrMgmt">;
using WakeOnUsb = SingleValue<u"WakeOnUSB">;
using PowerControl = SingleValue<u"PowerControl">;
using MiscMobileKbcBatteryMgmt = SingleValue<u"MiscMobileKBCBatteryMgmt">;

// Labels and the MAC address

struct ElectronicLabel : SetupVariable<u"ElectronicLabel"> {
  u8 Supported;
  std::array<u8, 9> Present;
};

struct VeyHostBaseMacAddress : SetupVariable<u"VeyHostBaseMacAddress"> {
  enum : u8 { Disabled, SystemAddress, CustomAddress };
  u8 Source;
  u8 Hidden1;
  std::array<u8, 3> Reserved2;
};

struct VeyHbmaEmbeddedLanConfig : SetupVariable<u"VeyHBMAEmbeddedLanConfig"> {
  u8 ReuseAddress;
  std::array<u8, 6> Reserved1;
};

// Chipset

struct [[gnu::packed]] ChipsetOptions : SetupVariable<u"ChipsetAdvancedSetupoptions"> {
  static constexpr usize RootPorts = 24, Coefficients = 5;
  u8 Supported;
  u8 Active;
  u8 ApertureSize;
  u32 DynamicVideoMemory;
  u16 GttSize;
  u16 MmioSize;
  u16 MmioDecrease;
  u8 DmiMaxSpeed;
  u8 DmiPhase2;
  u8 DmiPhase3Method;
  u8 PegAspm;
  u8 PegL0s;
  u8 PegMaxSpeed;
  u8 PegWidth;
  u8 PegPowerDownLanes;
  u8 PegPhase2;
  u8 PegPhase3Method;
  u8 PegStaticPresets;
  u8 PegNoSpreadSpectrum;
  u8 DmiAspm;
  u32 PrmrrSize;
  u8 PackageCStateLimit;
  std::array<u8, RootPorts> PortEnabled;
  std::array<u8, RootPorts> PortClockRequest;
  std::array<u8, RootPorts> PortAspm;
  std::array<u8, RootPorts> PortL1Substates;
  std::array<u8, RootPorts> PortSpeed;
  u8 DmiAspmEnabled;
  std::array<u16, Coefficients> Cm;
  std::array<u16, Coefficients> Cp;
};
static_assert(offsetof(ChipsetOptions, PrmrrSize) == 26 && offsetof(ChipsetOptions, DmiAspmEnabled) == 151 &&
              sizeof(ChipsetOptions) == 172);

// Declared for other drivers; no page shows or tests them. The misspelt names are the ones that those drivers use.

using PlatformPortOptions = OpaqueVariable<u"PlatformPortOptions", 3>;
using PlatformMiscDeviceConfigurations = OpaqueVariable<u"PlatfromMiscDeviceConfigurations", 2>;
using PlatformMiscBuiltInDeviceOptions = OpaqueVariable<u"PlatfromMiscBuiltInDeviceOptions", 5>;
using PlatformMiscBootOptions = OpaqueVariable<u"PlatfromMiscBootOptions", 3>;
using SwrfLedControl = OpaqueVariable<u"SWRF_LEDCTRL", 1>;
using MiscMobileKbcDevHighResConfig = OpaqueVariable<u"MiscMobileKBCDevHighResConfig", 1>;
using MiscMobileKbcSwapKeysConfig = OpaqueVariable<u"MiscMobileKBCSwapKeysConfig", 1>;
using VeyHbmaPriorityList = OpaqueVariable<u"VeyHBMAPriorityList", 21>;
using VeyHbmaAddressSubmit = OpaqueVariable<u"VeyHBMAAddressSubmit", 18>;

}  // namespace vey
