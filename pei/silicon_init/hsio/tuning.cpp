#include "pei/silicon_init/hsio/tuning.h"

#include "pei/include/pch_config.h"
#include "pei/include/pci.h"
#include "pei/silicon_init/hsio/lanes.h"
#include "pei/silicon_init/pch/root_ports.h"

namespace vey {
namespace {

using PortTuning = std::span<const HsioTuningWord>;

// One of a port's settings in the policy, and the lowest of its six bits in the lane register.
struct Setting {
  u8 Word;
  u8 Index;
  u8 Low;

  constexpr bool IsEnabled(PortTuning port) const { return port[Word].IsEnabled(Index); }
  constexpr FieldValues<u32> ValueIn(PortTuning port) const { return BitRange<>{Low, 6}(port[Word].Value(Index)); }
};

struct TunedRegister {
  u16 Offset;
  std::initializer_list<Setting> Settings;

  // Covers no bits when none of its settings is enabled.
  constexpr FieldValues<u32> Fields(PortTuning port) const {
    FieldValues<u32> fields{};
    for (const Setting& setting : Settings) {
      if (setting.IsEnabled(port)) fields = fields | setting.ValueIn(port);
    }
    return fields;
  }
};

// --- SATA

constexpr u16 GatedSataRegister = 0x150;  // takes its setting only while this bit is set:
constexpr u16 SataGateRegister = 0x168;
constexpr Bit<16> SataGate;

constexpr TunedRegister SataRegisters[] = {
    {0x154, {{0, 0, 8}, {0, 1, 0}}},
    {GatedSataRegister, {{0, 2, 24}}},
    {0x0A0, {{0, 3, 8}, {1, 0, 16}, {1, 1, 24}}},
    {0x098, {{1, 2, 0}, {1, 3, 8}, {2, 0, 16}}},
};

void TuneSataLane(SidebandBlock lane, PortTuning port) {
  for (const TunedRegister& tuned : SataRegisters) {
    const FieldValues<u32> fields = tuned.Fields(port);
    if (fields.Mask == 0) continue;
    if (tuned.Offset == GatedSataRegister) UpdateAndReadBack(lane, SataGateRegister, SataGate(true));
    UpdateAndReadBack(lane, tuned.Offset, fields);
  }
}

void TuneSataLanes(const HsioSataConfig& config) {
  for (const u8 port : Indexes(PchSataPortCount())) {
    if (const Result<u8> lane = GetFunctionLane(port)) TuneSataLane(*GetHsioLaneInfo(*lane), config.Ports[port]);
  }
}

// --- PCIe

struct RootPortLinkControl : Register<0x50, u8> {
  static constexpr Bit<4> Disable{};
};
struct RootPortLinkStatus : Register<0x52, u16> {
  static constexpr Bit<13> Active{};
};

// Only five bits of this one are cleared; the sixth is ORed in.
constexpr Setting FirstPcieSetting{0, 0, 16};
constexpr u16 FirstPcieRegister = 0x164;
constexpr Field<20, 16> FirstPcieField;

// These two may change only while the link is down.
constexpr Setting LinkDownSettings[] = {{0, 1, 8}, {1, 0, 8}};

constexpr TunedRegister PcieRegisters[] = {
    {0x0A0, {LinkDownSettings[0], {0, 2, 16}, {0, 3, 24}}},
    {0x094, {LinkDownSettings[1], {1, 1, 16}}},
    {0x098, {{1, 2, 8}}},
};

bool IsLinkActive(MmioBlock rootPort) { return RootPortLinkStatus::Active.IsSet(rootPort.Read<RootPortLinkStatus>()); }

void WritePcieSettings(SidebandBlock lane, PortTuning port) {
  for (const TunedRegister& tuned : PcieRegisters) {
    const auto [mask, bits] = tuned.Fields(port);
    if (mask != 0) SidebandAndOr32(lane.Port, lane.Base + tuned.Offset, ~mask, bits);
  }
}

// Returns whether a link that was up had to be taken down.
bool TunePcieLane(u8 rootPort, SidebandBlock lane, PortTuning port) {
  if (FirstPcieSetting.IsEnabled(port)) {
    SidebandAndOr32(lane.Port, lane.Base + FirstPcieRegister, ~FirstPcieField.Mask, FirstPcieSetting.ValueIn(port));
  }
  if (std::ranges::none_of(LinkDownSettings, [port](Setting setting) { return setting.IsEnabled(port); })) {
    WritePcieSettings(lane, port);
    return false;
  }

  const MmioBlock config = *GetRootPortConfigBase(rootPort);
  const bool wasUp = config.Read<PciIds>() != ~0u && IsLinkActive(config);
  config.Update<RootPortLinkControl>(RootPortLinkControl::Disable(true));
  WritePcieSettings(lane, port);
  config.Update<RootPortLinkControl>(RootPortLinkControl::Disable(false));
  return wasUp;
}

void WaitForLinks(u32 rootPorts) {
  constexpr u32 LimitMs = 100;
  for (u32 ms = 0; ms < LimitMs && rootPorts != 0; ++ms) {
    for (const u8 port : BitsOf(rootPorts)) {
      if (IsLinkActive(*GetRootPortConfigBase(port))) rootPorts &= ~BitAt(port);
    }
    MicrosecondDelay(1000);
  }
}

void TunePcieLanes(const HsioPcieConfig& config) {
  u32 retraining = 0;
  for (const u8 port : Indexes(PchRootPortCount())) {
    const Result<u8> lane = GetPcieLane(port);
    if (lane && TunePcieLane(port, *GetHsioLaneInfo(*lane), config.Ports[port])) retraining |= BitAt(port);
  }
  WaitForLinks(retraining);
}

// --- The analog value that the PCIe lanes share

struct AnalogControl : Register<0x810C> {
  static constexpr Bit<0> Bit0{};
};

constexpr u8 AnalogLevels[] = {0x00, 0x06, 0x0D, 0x14, 0x1A, 0x21, 0x28, 0x2E, 0x35, 0x3C, 0x42,
                               0x49, 0x50, 0x56, 0x5D, 0x64, 0x6A, 0x71, 0x78, 0x7E, 0x85};

}  // namespace

void ConfigureRootPortLanes(ConfigBlockTable& table) {
  if (const auto* sata = FindConfigBlock<HsioSataConfig>(table)) TuneSataLanes(*sata);
  if (const auto* pcie = FindConfigBlock<HsioPcieConfig>(table)) TunePcieLanes(*pcie);
}

void PcieLaneAnalogInit(ConfigBlockTable& table) {
  const auto* config = FindConfigBlock<HsioPcieConfig>(table);
  if (config == nullptr || config->AnalogIndex == HsioPcieConfig::KeepAnalogValue) return;
  const u8 level = AnalogLevels[std::min<usize>(config->AnalogIndex, std::size(AnalogLevels) - 1)];

  AnalogPhy.Update<AnalogSetting>(AnalogSetting::Enable(false));
  AnalogPhy.Update<AnalogSetting>(AnalogSetting::Level(level));
  AnalogPhy.Update<AnalogControl>(AnalogControl::Bit0(true));
  UpdateAndReadBack(AnalogPhy, AnalogSetting::Offset, AnalogSetting::Enable(true));
}

}  // namespace vey
