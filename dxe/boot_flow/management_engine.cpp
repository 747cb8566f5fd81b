#include "dxe/boot_flow/management_engine.h"

#include "uefi/cpu_io.h"

namespace vey {
namespace {

constexpr u32 LpcDeviceIdAddress = 0xF80F8002;

struct IdRange {
  u16 First, Last;
};
constexpr IdRange DesktopIds[] = {{0xA141, 0xA14B}, {0xA14D, 0xA14E}, {0xA150, 0xA154}, {0xA156, 0xA156},
                                  {0xA2C0, 0xA2C1}, {0xA2C3, 0xA2C9}, {0xA2CE, 0xA2D4}};
constexpr IdRange LowPowerIds[] = {{0x9D41, 0x9D43}, {0x9D46, 0x9D46}, {0x9D48, 0x9D48}, {0x9D4B, 0x9D4B},
                                   {0x9D4E, 0x9D4E}, {0x9D50, 0x9D53}, {0x9D56, 0x9D56}, {0x9D58, 0x9D58}};

// A platform of this type offers no manageability.
constexpr u8 UnmanagedPlatformType = 3;

struct MeState {
  PchFamily Family = PchFamily::Unknown;
  u8 PlatformType = UnmanagedPlatformType;
  MePolicyBlock* Policy = nullptr;
  std::optional<MeBiosExtensionSetup> Setup;
};

enum class AsfControl : u8 { StartWatchdog = 0x13, StopWatchdog = 0x14 };

struct AsfMessageHeader {
  static constexpr u8 ManagementControl = 0x02;
  u8 Command = ManagementControl;
  u8 ByteCount;  // of what follows it
  AsfControl SubCommand;
  u8 Version = 0x10;
};

// After the timeout comes the alert that the ME sends when it expires.
struct [[gnu::packed]] StartWatchdogMessage {
  static constexpr u8 BiosSource = 0x00, OsSource = 0x48;
  static constexpr u8 BiosTimerUse = 0x02, OsTimerUse = 0x04;
  AsfMessageHeader Header{.ByteCount = 18, .SubCommand = AsfControl::StartWatchdog};
  u16 Timeout;
  u8 SensorType = 0x23;  // watchdog 2
  u8 EventType = 0x6F;   // specific to the sensor
  u8 EventOffset = 0;
  u8 EventSource;
  u8 Severity = 0x10;
  u8 SensorDevice = 0xFF, SensorNumber = 0xFF;
  u8 Entity = 0, EntityInstance = 0;
  u8 EventData1 = 0x40;
  u8 TimerUse;
  std::array<u8, 3> EventData3To5{};
};
static_assert(sizeof(StartWatchdogMessage) == 20);

bool Holds(std::span<const IdRange> ranges, u16 id) {
  return std::ranges::any_of(ranges, [=](IdRange range) { return id >= range.First && id <= range.Last; });
}

bool ReportsNormalMode(const HeciProtocol& heci) {
  constexpr u32 UnknownMode = 3;
  u32 mode = UnknownMode;
  return !IsError(heci.GetMeMode(&mode)) && mode == HeciProtocol::NormalMode;
}

bool IsAsfWatchdogEnabled() {
  const auto data = FindMeDataHob();
  const auto policy = FindMePolicyBlock();
  return data && policy && MePolicyBlock::WatchdogAllowed.IsSet((*policy)->Flags) &&
         MeDataHob::WatchdogEnables.Get((*data)->Flags) == MeDataHob::WatchdogEnables.Max;
}

void SendAsfMessage(ByteView message) {
  constexpr Field<8, 7> InitializationDone{};
  constexpr u32 FirstHeci = 0;
  constexpr u8 HostAddress = 1;
  constexpr u8 AsfClient = 2;
  const auto* heci = FindProtocol<HeciProtocol>();
  u32 status = 0;
  if (heci == nullptr || !ReportsNormalMode(*heci) || IsError(heci->GetMeStatus(&status)) ||
      (status & ~InitializationDone.Mask) != 0)
    return;
  heci->SendMsg(FirstHeci, message.data(), message.size(), HostAddress, AsfClient);
}

}  // namespace

PchFamily GetPchFamily() {
  PchFamily& family = BootState<MeState>().Family;
  if (family != PchFamily::Unknown) return family;
  const u16 id = PhysicalMemory::Read<u16>(LpcDeviceIdAddress);
  if (Holds(DesktopIds, id)) family = PchFamily::Desktop;
  if (Holds(LowPowerIds, id)) family = PchFamily::LowPower;
  return family;
}

Result<MePolicyBlock*> FindMePolicyBlock() {
  MePolicyBlock*& block = BootState<MeState>().Policy;
  if (block != nullptr) return block;
  auto* policy = FindProtocol<MePolicyProtocol>();
  if (policy == nullptr) return Failure(Status::Unsupported);
  block = FindConfigBlock<MePolicyBlock>(*policy);
  if (block == nullptr) return Failure(Status::NotFound);
  return block;
}

Result<const MeDataHob*> FindMeDataHob() {
  const auto* data = FindHobData<MeDataHob>(HobListOfPei());
  if (data == nullptr) return Failure(Status::Unsupported);
  return data;
}

const MeBiosExtensionSetup* ReadMeBiosExtensionSetup() {
  auto& setup = BootState<MeState>().Setup;
  if (!setup && FindMePolicyBlock()) {
    if (const auto read = ReadVariableAs<MeBiosExtensionSetup>()) setup = *read;
  }
  return setup ? &*setup : nullptr;
}

void ReadMePlatformType() {
  if (const auto* info = FindHobData<MePlatformInfoHob>(HobListOfPei())) {
    BootState<MeState>().PlatformType = MePlatformInfoHob::PlatformType.Get(info->Platform);
  }
}

bool IsMeInNormalMode() {
  const auto* heci = FindProtocol<HeciProtocol>();
  return heci != nullptr && BootState<MeState>().PlatformType != UnmanagedPlatformType && ReportsNormalMode(*heci);
}

void SendAsfStartWatchdog(AsfTimer timer) {
  using Message = StartWatchdogMessage;
  if (!IsAsfWatchdogEnabled()) return;
  const MeDataHob& data = **FindMeDataHob();
  const Message message =
      timer == AsfTimer::Os
          ? Message{.Timeout = data.OsWatchdogTimer, .EventSource = Message::OsSource, .TimerUse = Message::OsTimerUse}
          : Message{.Timeout = data.BiosWatchdogTimer,
                    .EventSource = Message::BiosSource,
                    .TimerUse = Message::BiosTimerUse};
  if (message.Timeout != 0) SendAsfMessage(BytesOf(message));
}

void SendAsfStopWatchdog() {
  if (IsAsfWatchdogEnabled())
    SendAsfMessage(BytesOf(AsfMessageHeader{.ByteCount = 2, .SubCommand = AsfControl::StopWatchdog}));
}

}  // namespace vey
