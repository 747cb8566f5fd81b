#include "pei/silicon_init/system_agent/graphics.h"

#include "pei/include/host_bridge.h"
#include "pei/include/silicon_ppis.h"
#include "pei/silicon_init/cpu/identity.h"

namespace vey {
namespace {

// In the IGD's configuration space.
struct GttMmAdr : Register<0x10> {
  static constexpr Field<3, 0> Attributes{};
  static constexpr Field<31, 24> Address{};
};
struct GmAdr : Register<0x18> {};
// MSAC
struct ApertureControl : Register<0x62, u8> {
  static constexpr Field<4, 0> Size{};
  static constexpr u32 Size256Mb = 1;
};

// In graphics MMIO, where the hardware's names are not known.
struct OptionStatus : Register<0xC7200> {
  static constexpr Field<29, 27> InUse{};
};
struct OptionControl : Register<0xC7204> {
  static constexpr Bit<3> Enable{};
};
struct PlatformInfoCopy : Register<0xD00> {
  static constexpr Field<31, 3> PlatformInfo{};
  static constexpr Field<29, 0> Cleared{};
  static constexpr Bit<31> Set{};
};
struct StrapCopy : Register<0x4F074> {
  static constexpr Field<1, 0> Strap{};
};
constexpr FixedSetting FixedSettings[] = {{0x12482C, 0xFEFF, 0x00B40100}, {0x1300B4, 0xFFFE, 0x00B40001}};

constexpr u32 IgdOff = 0, IgdAlwaysOn = 1;

void IgdDisable(GraphicsPreMemConfig& config) {
  HostBridgePci.Update<GraphicsControl>(GraphicsControl::StolenSize(0) | GraphicsControl::GttSize(0) |
                                        GraphicsControl::IgdVgaDisable(true));
  config.Flags.StolenSizeCode = 0;
  config.GttSizeCode = 0;
  HostBridgePci.Update<DeviceEnable<u8>>(DeviceEnable<>::Igd(false));
}

MmioBlock OpenTemporaryBars(const GraphicsPreMemConfig& config) {
  IgdPci.Write<GttMmAdr>(config.GttMmAdr & GttMmAdr::Address.Mask);
  IgdPci.Write<GmAdr>(config.GmAdr);
  const MmioBlock graphics{With(IgdPci.Read<GttMmAdr>(), GttMmAdr::Attributes(0))};
  IgdPci.Update<PciCommand>(PciCommand::MemoryDecode(true) | PciCommand::BusMaster(true));
  return graphics;
}

// The aperture takes its final size while nothing decodes it.
void CloseTemporaryBars(const GraphicsPreMemConfig& config) {
  IgdPci.Update<PciCommand>(PciCommand::MemoryDecode(false) | PciCommand::BusMaster(false));
  IgdPci.Write<GttMmAdr>(0);
  IgdPci.Write<ApertureControl>(With(IgdPci.Read<ApertureControl>(), ApertureControl::Size(0)) | config.Flags.Aperture);
  IgdPci.Write<GmAdr>(0);
}

void ProgramGraphicsControl(const GraphicsPreMemConfig& config, bool externalIsPrimary) {
  HostBridgePci.Update<GraphicsControl>(GraphicsControl::StolenSize(0));
  HostBridgePci.Update<GraphicsControl>(GraphicsControl::StolenSize(config.Flags.StolenSizeCode));
  if (config.GttSizeCode != 0) HostBridgePci.Update<GraphicsControl>(GraphicsControl::GttSize(config.GttSizeCode));
  IgdPci.Update<ApertureControl>(ApertureControl::Size(ApertureControl::Size256Mb));
  HostBridgePci.Update<GraphicsControl>(GraphicsControl::IgdVgaDisable(externalIsPrimary));
}

void CopyPlatformInfo(MmioBlock graphics) {
  const u32 platformInfo = PlatformInfoCopy::PlatformInfo(ReadMsr(PlatformInfoMsr));
  const u32 merged = graphics.Read<PlatformInfoCopy>() | platformInfo;
  graphics.Write<PlatformInfoCopy>(With(merged, PlatformInfoCopy::Cleared(0) | PlatformInfoCopy::Set(true)));
}

void CopySoftStrap(MmioBlock graphics) {
  constexpr u32 StrapOffset = 0xC4;
  constexpr Field<2, 1> GraphicsStrap;
  const auto flash = LocatePpi<SpiFlashPpi>();
  u8 strap = 0;
  if (!flash || IsError((*flash)->ReadPchSoftStrap(*flash, StrapOffset, sizeof(strap), &strap))) return;
  graphics.Update<StrapCopy>(StrapCopy::Strap(GraphicsStrap.Get(strap)));
}

void ProgramGraphicsMmio(MmioBlock graphics, const GraphicsPreMemConfig& config) {
  if (config.Flags.MmioOption && GetBootMode() != PiBootMode::S3Resume &&
      OptionStatus::InUse.Get(graphics.Read<OptionStatus>()) == 0) {
    graphics.Update<OptionControl>(OptionControl::Enable(true));
  }
  for (const FixedSetting setting : FixedSettings) graphics.Apply(setting);
  CopyPlatformInfo(graphics);
  if (GetCpuClass() == CpuClass::Class2) CopySoftStrap(graphics);
}

}  // namespace

u32 IgdPreMemInit(GraphicsPreMemConfig& config, DisplayKind display) {
  if (!IsPciFunctionPresent(IgdPci)) {
    IgdDisable(config);
    return 0;
  }
  if (config.GttMmAdr == 0) return 0;

  const bool externalIsPrimary = display != DisplayKind::None && config.Flags.PrimaryDisplay != 0;
  const bool enable = externalIsPrimary ? config.Flags.IgdMode == IgdAlwaysOn : config.Flags.IgdMode != IgdOff;

  const MmioBlock graphics = OpenTemporaryBars(config);
  if (enable) {
    ProgramGraphicsControl(config, externalIsPrimary);
    ProgramGraphicsMmio(graphics, config);
  } else {
    IgdDisable(config);
  }
  CloseTemporaryBars(config);
  return enable ? SizeDeviceBars(IgdPci) : 0;
}

}  // namespace vey
