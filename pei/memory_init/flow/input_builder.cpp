#include "pei/memory_init/flow/input_builder.h"

#include <algorithm>

#include "pei/memory_init/map/host_bridge_access.h"
#include "pei/silicon_init/pch/p2sb.h"

namespace vey::mem {
namespace {

// A fast boot reads as much as a cold one: the saved record is held to what these modules allow.
constexpr u32 ColdAndFast =
    BitAt(std::to_underlying(MemInitBootMode::Cold)) | BitAt(std::to_underlying(MemInitBootMode::Fast));

constexpr SpdRange Ddr3Ranges[] = {
    {0, 1, ColdAndFast},     {2, 2, ColdAndFast},     {3, 41, ColdAndFast},    {60, 63, ColdAndFast},
    {117, 127, ColdAndFast}, {128, 145, ColdAndFast}, {39, 59, ColdAndFast},   {64, 125, ColdAndFast},
    {176, 179, ColdAndFast}, {180, 184, ColdAndFast}, {185, 215, ColdAndFast}, {220, 250, ColdAndFast},
};
constexpr SpdRange Ddr4Ranges[] = {
    {0, 1, ColdAndFast},     {2, 2, ColdAndFast},     {3, 40, ColdAndFast},    {117, 131, ColdAndFast},
    {320, 328, ColdAndFast}, {329, 348, ColdAndFast}, {32, 119, ColdAndFast},  {126, 255, ColdAndFast},
    {349, 383, ColdAndFast}, {384, 387, ColdAndFast}, {388, 389, ColdAndFast}, {393, 431, ColdAndFast},
    {440, 478, ColdAndFast},
};
constexpr SpdRange Lpddr3Ranges[] = {
    {0, 1, ColdAndFast},     {2, 2, ColdAndFast},     {3, 32, ColdAndFast},    {120, 130, ColdAndFast},
    {320, 328, ColdAndFast}, {329, 348, ColdAndFast}, {31, 121, ColdAndFast},  {126, 255, ColdAndFast},
    {349, 383, ColdAndFast}, {384, 387, ColdAndFast}, {388, 389, ColdAndFast}, {393, 431, ColdAndFast},
    {440, 478, ColdAndFast},
};

struct SpdSlotMark {
  static constexpr Field<3, 0> Dimm{};
  static constexpr Field<6, 4> Channel{};
  static constexpr Bit<7> HasEeprom{};
};

// In the DMI window.
struct VddqFuses : Register<0xB38> {
  static constexpr Field<31, 30> Limit{};
};

void DescribeProcessor(MemInitContext& context) {
  MemInitInputs& inputs = context.Inputs;
  inputs.MobileCpu = inputs.CpuFamily == Generation0Mobile || inputs.CpuFamily == Generation1Mobile;
  inputs.DesktopCpu = !inputs.MobileCpu;
  inputs.LateMobileStepping = inputs.MobileCpu && inputs.CpuSteppingCode >= 10;

  inputs.VddqLimitMv = 950;
  if (!inputs.MobileCpu) return;
  const u32 dmiBar = With(HostBridgeAccess(context).Read<DmiBarAddress>(), DmiBarAddress::Enable(false));
  if (VddqFuses::Limit.Get(context.Host().HostMmioRead32(dmiBar + VddqFuses::Offset)) == 0) inputs.VddqLimitMv = 850;
}

// Only the copy is normalized: the saved data hold a CRC of the block as the platform made it.
void CopyConfig(MemInitInputs& inputs, const MemInitPolicy& policy, PiBootMode piBootMode) {
  constexpr u32 Mhz = 1'000'000;
  inputs.ConfigBlockPtr = &policy.Memory;
  MemoryConfig& copy = inputs.ConfigCopy = policy.Memory;

  if (piBootMode == PiBootMode::DefaultSettings) ClearOverclocking(copy);
  if (copy.Profile > MemoryProfile::Xmp2) copy.Profile = MemoryProfile::Standard;
  if (inputs.DesktopCpu) copy.TwoPassMode = TwoPassMode::Off;
  copy.TrainingEnables.TxEqDrive = inputs.DesktopCpu;
  copy.TrainingEnables.DriveHalves = false;
  copy.Flags.ThermalLock = policy.HostBridge.ThermalLock != 0;
  copy.Flags2.LaneBit16 = true;
  copy.BclkHz = copy.BclkHz < 90 * Mhz ? 100 * Mhz : AlignDown(copy.BclkHz, Mhz);
  copy.GdxcEnable = copy.GdxcEnable == 1;
  inputs.DdrFreqLimit = copy.DdrFreqLimit;
}

// Multiples of 32 MB, and from code 0xF0 on of 4 MB.
constexpr u32 StolenMb(u8 code) {
  constexpr u8 FirstSmallCode = 0xF0;
  if (code == 0xFF) return 0;
  return code < FirstSmallCode ? code * 32 : (code - FirstSmallCode + 1) * 4;
}

// GGC gives the GTT none, 2, 4 or 8 MB by a two-bit code, so a code of 0 reserves nothing, and a larger code than
// GGC can hold no more than its largest size.
constexpr u32 GttMb(u16 code) {
  constexpr u16 LargestCode = 3;
  return code != 0 ? BitAt(std::min(code, LargestCode)) : 0;
}

void DescribeAddressSpace(MemInitInputs& inputs, const MemInitPolicy& policy) {
  const HostBridgePreMemConfig& hostBridge = policy.HostBridge;
  inputs.PciExpressBase = PciExpressBase;
  inputs.HpetBase = GetHpetMmioBase();  // the policy may have moved it from its first window
  inputs.MmioBaseA = hostBridge.MmioBaseA;
  inputs.MmioBaseB = hostBridge.GdxcBar;
  inputs.MmioSizeMb = hostBridge.MmioSizeMb;

  const u32 tsegMb = DivideRoundingUp(u64{hostBridge.TsegSize} + hostBridge.TsegHiddenSize, MiB);
  inputs.TsegMb = tsegMb != 0 ? std::bit_ceil(tsegMb) : 0;
  inputs.HostBridgeSizeMb = hostBridge.TsegHiddenSize / MiB;
  inputs.SecurityReservedMb = policy.Security != nullptr ? policy.Security->PrmrrSize / MiB : 0;
  inputs.GraphicsStolenMb = StolenMb(policy.Graphics.Flags.StolenSizeCode);
  inputs.GttMb = GttMb(policy.Graphics.GttSizeCode);
  inputs.GgcSelector = 0;
}

void DescribeBoard(MemInitInputs& inputs, const MemInitPolicy& policy) {
  inputs.BoardType = policy.HostBridge.BoardType;
  inputs.HostBridgeOptionBit = policy.HostBridge.Flags.MemInitOption;
  inputs.OptionPair = {true, true};
  inputs.FastOnWarm = policy.HostCalls.Flags.FastOnWarm;
  inputs.HostOptionByte = policy.HostCalls.OptionByte;

  const CompData comp = policy.HostCalls.CompDataPtr != nullptr ? *policy.HostCalls.CompDataPtr : CompData{};
  inputs.CompResistors = comp.Resistors;
  inputs.CompTargets = comp.Targets;
}

void DescribeChannel(MemInitInputs& inputs, const MemInitPolicy& policy, u8 channel) {
  const DimmDisable disable = policy.Memory.DimmDisable[channel];
  const bool channelOff = disable == DimmDisable::Channel;
  ChannelInput& input = inputs.Channels[channel];
  input.Status = channelOff ? Presence::Disabled : Presence::Present;
  input.Dimms[0].Status = channelOff || disable == DimmDisable::Slot0 ? SlotStatus::Disabled : SlotStatus::Enabled;
  input.Dimms[1].Status = channelOff || disable == DimmDisable::Slot1 ? SlotStatus::Disabled : SlotStatus::Enabled;
  input.DimmCount = std::ranges::count(input.Dimms, SlotStatus::Enabled, &DimmInput::Status);
  inputs.ChannelCount += !channelOff;

  const MemoryHostCallsConfig& wiring = policy.HostCalls;
  input.CaByteMap = wiring.DqByteMapPtr != nullptr ? (*wiring.DqByteMapPtr)[channel] : CaByteMap{};
  input.DqsMap = wiring.DqsMapPtr != nullptr ? (*wiring.DqsMapPtr)[channel] : DqsMap{};
}

void ReadSpd(MemInitContext& context, const MemInitPolicy& policy, u8 channel, u8 dimm) {
  DimmInput& slot = context.Inputs.Channels[channel].Dimms[dimm];
  slot.SpdAddress = policy.HostBridge.SpdAddresses[channel * MaxDimms + dimm];
  slot.SpdTag = {'S', 'P', 'D'};
  slot.SpdSlot = SpdSlotMark::HasEeprom(slot.SpdAddress != 0) | SpdSlotMark::Channel(channel) | SpdSlotMark::Dimm(dimm);
  slot.Spd.fill(0);
  if (context.Inputs.Channels[channel].Status != Presence::Present) return;

  const MemInitBootMode mode = context.Inputs.BootMode;
  if (slot.SpdAddress == 0) {
    if (policy.HostCalls.SpdDataPtr != nullptr) slot.Spd = (*policy.HostCalls.SpdDataPtr)[channel][dimm];
  } else if (mode == MemInitBootMode::Cold || mode == MemInitBootMode::Fast) {
    context.Host().HostReadSpd(mode, slot.SpdAddress, slot.Spd.data(), Ddr3Ranges, sizeof(Ddr3Ranges), Ddr4Ranges,
                               sizeof(Ddr4Ranges), Lpddr3Ranges, sizeof(Lpddr3Ranges));
  }
}

}  // namespace

void ClearOverclocking(MemoryConfig& config) {
  config.Profile = MemoryProfile::Standard;
  config.UserVdd = 0;
  config.RefClkSelect = 0;
  config.RatioSelect = 0;
}

[[clang::minsize]] void BuildMemInitInputs(MemInitContext& context, const MemInitPolicy& policy, PiBootMode piBootMode,
                                           MemInitBootMode mode) {
  MemInitInputs& inputs = context.Inputs;
  inputs.BootMode = mode;
  DescribeAddressSpace(inputs, policy);
  DescribeProcessor(context);
  CopyConfig(inputs, policy, piBootMode);
  DescribeBoard(inputs, policy);

  auto& time = inputs.DateTime;
  context.Host().HostGetDateTime(&time[0], &time[1], &time[2], &time[3], &time[4], &time[5]);

  inputs.ChannelCount = 0;
  for (u8 channel : Indexes(MaxChannels)) DescribeChannel(inputs, policy, channel);
  for (auto [channel, dimm] : AllSlots()) ReadSpd(context, policy, channel, dimm);
  CopyUserProfileTimings(inputs, policy.Memory);
}

}  // namespace vey::mem
