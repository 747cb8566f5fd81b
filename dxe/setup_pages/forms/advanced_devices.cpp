#include "dxe/setup_pages/forms/pages.h"

namespace vey::forms {
namespace {

auto& Controller = Store<MiscMobileKbcBuiltInConfig>;

Item WiredNetwork() {
  auto& device = Store<DeviceOptions>;
  return Group({
      Checkbox("Embedded LAN Controller", device.EmbeddedLan).Default(1).Id(36).HiddenIf(Off(Platform.EmbeddedLan)),
      OneOf("Wake On LAN", device.WakeOnLan,
            Choices({"Disabled", "Boot to Network", "Boot to Hard Drive", "Boot to Normal Boot Order"}))
          .Id(37),
      Checkbox("Wake on LAN in Battery Mode", Controller.WakeOnLanOnBattery)
          .HiddenIf(Off(Platform.EmbeddedLan))
          .GreyedIf(Off(device.WakeOnLan)),
  });
}

// The board says which list of options it is to offer.
Item Alternatives(const char* prompt, Member setting, Member selector, const std::map<u8, Options>& lists) {
  Items items;
  for (const auto& [choice, options] : lists)
    items.push_back(OneOf(prompt, setting, options).ShownIf(Is(selector, choice)));
  return Group(items);
}

Item VideoMemory() {
  auto& memory = Store<UmaVideoMemory>;
  const Options sizes = Choices({"32 MB", "64 MB", "128 MB", "256 MB", "512 MB", "1024 MB"});
  std::map<u8, Options> lists = {
      {240, {sizes[1], sizes[2], sizes[3], sizes[4]}},
      {129, Choices({"Auto", "128 MB", "256 MB", "512 MB"})},
  };
  for (u8 largest = 1; largest < sizes.size(); ++largest) lists[largest] = {sizes.begin(), sizes.begin() + largest + 1};
  return Alternatives("Video memory size", memory.Size, memory.Choices, lists).HiddenIf(Off(memory.Supported));
}

Item GraphicsMode() {
  auto& graphics = Store<HybridGraphicsSetup>;
  const Option uma{0, "UMA Graphics"}, hybrid{1, "Hybrid Graphics"}, discrete{2, "Discrete Graphics"},
      automatic{3, "Auto"};
  const std::map<u8, Options> lists = {
      {2, {uma, hybrid, discrete, automatic}},
      {3, {uma, hybrid}},
      {4, {hybrid, discrete, automatic}},
      {5, {hybrid, discrete}},
  };
  return Alternatives("Graphics", graphics.Mode, graphics.Choices, lists)
      .HiddenIf(Is(graphics.Support, graphics.NotSupported) || On(graphics.Suppressed));
}

Item Audio() {
  auto& device = Store<SystemAudioDevice>;
  auto& board = Store<SystemAudioInfo>;
  const Items parts = {
      Checkbox("Integrated Microphone", device.Microphone).HiddenIf(On(board.MicrophoneAbsent)),
      Checkbox("Internal Speakers", device.Speakers).HiddenIf(On(board.SpeakersAbsent)),
      Checkbox("Headphone Output", device.Headphones).HiddenIf(On(board.HeadphonesAbsent)),
  };
  return Group({
      Checkbox("Audio Device", device.Audio).HiddenIf(On(board.AudioAbsent)),
      Group(parts).GreyedIf(Off(device.Audio)),
      Checkbox("Intel Smart Sound", Store<SmartSoundTech>.Value).HiddenIf(Off(Store<SmartSoundSupport>.Value)),
  });
}

Item Wireless() {
  auto& device = Store<WirelessDevs>;
  auto& board = Store<WirelessDevsSupport>;
  auto& combo = Store<WirelessDevId>.WwanHasGps;
  return Group({
      Checkbox("Bluetooth", device.Bluetooth).HiddenIf(Off(Platform.Bluetooth)),
      Checkbox("Wireless Network Device (WLAN)", device.Wlan).HiddenIf(Off(Platform.Wlan)),
      Checkbox("Embedded WiGig Device", device.WiGig).HiddenIf(Off(board.WiGig)),
      Checkbox("Mobile Network Device (WWAN)", device.Wwan).ShownIf(Off(combo)).HiddenIf(Off(Platform.Wwan)),
      Checkbox("Mobile Network Device (WWAN) and GPS Combo Device", device.Wwan)
          .ShownIf(On(combo))
          .HiddenIf(Off(Platform.Wwan)),
      Checkbox("GPS Device", device.Gps).HiddenIf(On(combo) || Off(Platform.Gps)),
      Checkbox("LAN / WLAN Auto Switching", device.LanWlanSwitching).HiddenIf(Off(Platform.Wlan)),
      Checkbox("Lock Wireless Button", device.LockButton).HiddenIf(Off(board.Button)),
      Checkbox("WWAN Quick Connect", device.WwanQuickConnect).HiddenIf(Off(Platform.Wwan)),
      Checkbox("Wake on WLAN", device.WakeOnWlan).HiddenIf(Off(board.WakeOnWlan) || Off(Platform.Wlan)),
      Checkbox("Wake on WiGig", Store<WirelessDevsFeature>.WakeOnWiGig)
          .HiddenIf(Off(board.WiGig))
          .GreyedIf(Off(device.WiGig)),
  });
}

Item Sensors() {
  auto& device = Store<CommonBuiltInDevsConfig>;
  auto& board = Store<CommonBuiltInDevsSuppress>;
  return Group({
      Checkbox("Integrated Camera", device.Camera).HiddenIf(On(board.CameraAbsent) || Off(board.RearCameraAbsent)),
      Checkbox("Integrated Front Camera", device.Camera).HiddenIf(On(board.CameraAbsent) || On(board.RearCameraAbsent)),
      Checkbox("Integrated Rear Camera", device.RearCamera).HiddenIf(On(board.RearCameraAbsent)),
      Checkbox("Fingerprint Device", device.Fingerprint).HiddenIf(On(board.FingerprintAbsent)),
      Checkbox("Touch Device", device.Touch).HiddenIf(On(board.TouchAbsent)),
      Checkbox("NFC", Store<NfcConfigBuiltinOptions>.Value).HiddenIf(Off(Store<NfcOptionImplemented>.Value)),
  });
}

}  // namespace

Form BuiltInDevicesForm() {
  const Items items = {
      WiredNetwork(),
      VideoMemory(),
      GraphicsMode(),
      Audio(),
      Wireless(),
      Checkbox("Fan Always on while on AC Power", Controller.FanAlwaysOn).HiddenIf(On(Controller.FanAbsent)),
      Checkbox("Fan Quietness Mode", Store<MiscMobileKbcExtendConfig>.QuietFan),
      OneOf("Backlit keyboard timeout", Controller.BacklightTimeout,
            Choices({"5 secs.", "15 secs.", "30 secs.", "1 min.", "5 mins.", "Never"}))
          .Default(1)
          .Callback(70)
          .HiddenIf(Off(Controller.BacklightPresent)),
      Checkbox("Boost Converter", Controller.BoostConverter),
      Checkbox("Force enable Vey Dimscreen", Store<VeyDimscreen>.Forced).HiddenIf(Off(Store<VeyDimscreen>.Supported)),
      Sensors(),
      OneOf("Disable battery on next shut down", Store<DisableBatteryOnNextBoot>.Value,
            {{1, "Next shut down"}, {0, "Do not disable"}})
          .Default(0)
          .Callback(34315)
          .GreyedIf(Off(Session.AdminPasswordSet)),
  };
  return {AdvancedForm::BuiltInDevices, "Built-In Device Options", items};
}

}  // namespace vey::forms
