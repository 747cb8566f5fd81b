#include "platform/pei/default_settings.h"

#include <bit>

#include "pei/include/address_map.h"

namespace vey::platform {
namespace {

void SetPchDefaults(PolicyBlocks& policy) {
  policy.Get<MePreMemConfig>() = {
      .Flags = {.HeciTimeouts = 1, .SendDramInitDone = 1},
      .Heci1Base = 0xFED1A000,
      .Heci2Base = 0xFED1B000,
      .Heci3Base = 0xFED1C000,
  };
  policy.Get<SmbusConfig>() = {
      .IoBase = 0xEFA0, .ReservedAddressCount = 4, .ReservedAddresses = {0xA0, 0xA2, 0xA4, 0xA6}};
  policy.Get<PchGeneralPreMemConfig>().AcpiBase = 0x1800;
  policy.Get<PcieRootPortPreMemConfig>().EnabledPorts = 0xFFFFFF;
  policy.Get<HpetIoApicConfig>().Flags.HpetEnable = 1;
  policy.Get<Port80DecodeConfig>().KeepLpcDecode = 1;
  policy.Get<ChipsetInitConfig>().CompareWithMe = 1;
  policy.Get<HsioPcieConfig>().AnalogIndex = HsioPcieConfig::KeepAnalogValue;
}

void SetCpuDefaults(PolicyBlocks& policy) { policy.Get<CpuPreMemConfig>().Flags.Multithreading = 1; }

void SetSystemAgentDefaults(PolicyBlocks& policy) {
  policy.Get<HostBridgePreMemConfig>() = {
      .MchBar = 0xFED10000,
      .DmiBar = 0xFED18000,
      .PxpEpBar = 0xFED19000,
      .GdxcBar = 0xFED84000,
      .TsegSize = 8 * MiB,
      .EdramBar = 0xFED80000,
      .Flags = {.CheckDisplayRoms = 1},
      .S3MemoryBase = 256 * MiB,
      .S3MemoryLength = 4 * MiB,
      .RomWindowBase = 0xC0000000,
      .RomWindowLimit = 0xC0F00000,
  };
  policy.Get<GraphicsPreMemConfig>() = {
      .Flags = {.IgdMode = 1, .StolenSizeCode = 1, .Aperture = 1},
      .GttMmAdr = 0xDF000000,
      .GttSizeCode = 3,
      .GmAdr = 0xC0000000,
  };
}

template <usize Lanes>
LanePresets<Lanes> UniformPresets(u8 root) {
  LanePresets<Lanes> presets;
  presets.Root.fill(root);
  presets.Endpoint.fill(7);
  presets.Hint.fill(2);
  return presets;
}

// Equalization is left to the hardware; the figures of the preset search are for a board that turns it on.
void SetPcieDefaults(PolicyBlocks& policy) {
  SaPcieConfig& pcie = policy.Get<SaPcieConfig>();
  pcie = {
      .Flags = {.DmiVcm = 1, .DmiApplyPresets = 1, .PegApplyPresets = 1},
      .DmiPresets = UniformPresets<4>(4),
      .PegPresets = UniformPresets<16>(8),
      .SearchDwellUs = 1000,
      .SearchErrorThreshold = 10,
      .OffsetCheckDwellUs = 1000,
      .OffsetCheckErrorThreshold = 10,
      .EndpointResetPad = 0x01050016,  // H series, group 5, pad 22; low-active
      .EndpointResetAllowed = 1,
  };
  for (unsigned port = 0; port < 3; ++port) {
    pcie.Flags.PegPorts |= SaPcieConfig::PortEnable[port](1);
    pcie.Flags.PegSettings |= SaPcieConfig::PortLanePowerDown[port](1);
  }
}

void SetTxtDefaults(PolicyBlocks& policy) {
  policy.Get<TxtPreMemConfig>() = {.DprSize = 4 * MiB, .ApStartupCode = 0xFFFF1000, .BiosAcmBase = 0xFFB00000};
}

void SetMemoryDefaults(PolicyBlocks& policy) {
  policy.Get<MemoryConfig>() = {
      .LockMemoryMap = 1,
      .TrainingEnables = std::bit_cast<TrainingEnables>(~0u),
      .Flags = {.EccRequested = 1,
                .Remap = 1,
                .Scramble = 1,
                .FastBootAllowed = 1,
                .RankInterleave = 1,
                .EnhancedInterleave = 1},
      .Flags2 = {.StopOnTrainingFailure = 1, .WriteLatencySetB = 1},
      .BclkHz = 100'000'000,
      .PowerDownMode = 0xFF,
      .IndexPort = PciIndexPort,
      .DataPort = PciDataPort,
      .FeatureBits = {1, 1, 1, 1},
  };
}

}  // namespace

Settings DefaultSettings() {
  Settings settings{.Comp = {.Resistors = {121, 81, 100}, .Targets = {60, 26, 20, 20, 26}}, .PeiMemorySize = 64 * MiB};
  SetPchDefaults(settings.Policy);
  SetCpuDefaults(settings.Policy);
  SetSystemAgentDefaults(settings.Policy);
  SetPcieDefaults(settings.Policy);
  SetTxtDefaults(settings.Policy);
  SetMemoryDefaults(settings.Policy);
  return settings;
}

}  // namespace vey::platform
