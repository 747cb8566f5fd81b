// The PCIe graphics ports: three functions of one device, which share sixteen lanes.
#pragma once

#include "pei/include/pci.h"
#include "pei/silicon_init/peg/link.h"

namespace vey {

inline constexpr u8 PegDevice = 1;
inline constexpr u8 PegPortCount = 3;
inline constexpr u8 PegLanes = 16;
inline constexpr u8 PegBundles = 8;

// Sets of ports have a bit for each function number.
inline constexpr u8 AllPegPorts = 0b111;

constexpr MmioBlock PegPortPci(u8 function) { return PciConfig(0, PegDevice, function); }
constexpr MmioBlock PegCapability(u8 function) { return PegPortPci(function).At(0xA0); }

// The registers of the lanes, whichever port has them.
inline constexpr MmioBlock PegPci = PegPortPci(0);

// Where a port's lanes start in the registers that number all sixteen.
inline constexpr std::array<u8, PegPortCount> FirstRegisterLane = {0, 8, 12};

template <typename T>
using PerPegLane = std::array<T, PegLanes>;

inline constexpr u32 NoEndpoint = 0xFFFFFFFF;

struct PegPortRecord {
  u8 Function;
  u8 MaxSpeed;
  u8 LaneCount;
  PerPegLane<u8> Lanes;  // the physical lane of each logical one
  u8 ActiveLaneCount = 0;

  bool EndpointPresent = false;
  u32 EndpointId = NoEndpoint;
  u8 EndpointMaxSpeed = 0;
  // The best that both ends can do.
  u8 LinkSpeed = 0;
  u8 LinkWidth = 0;

  MmioBlock Config() const { return PegPortPci(Function); }
  MmioBlock Capability() const { return PegCapability(Function); }
  ByteView ConfiguredLanes() const { return std::span(Lanes).first(LaneCount); }
  ByteView ActiveLanes() const { return std::span(Lanes).first(ActiveLaneCount); }
  bool RunsGen3() const { return LinkSpeed >= Gen3; }
};

// The policy's presets for one port. Those of its logical lane j are the policy's for physical lane Lanes[j].
struct PegLanePresetSet {
  const PegPortRecord& Port;
  const LanePresets<PegLanes>& Presets;
};

inline void ProgramLanePresets(const PegLanePresetSet& set, u8 fallbackRootPreset) {
  ProgramLanePresets(set.Port.Config(), set.Presets, set.Port.ConfiguredLanes(), fallbackRootPreset);
}

// What the settings of the PEG silicon need besides the ports: the policy and the host bridge's windows.
struct PegSiliconOps {
  const SaPcieConfig& Policy;
  MmioBlock DmiBar;
  MmioBlock MchBar;
  MmioBlock GdxcBar;
};

// What every operation on the PEG ports takes first: the records of the ports that exist on this board, and what the
// silicon settings need. The operations are the functions that take it, called directly rather than through a table.
struct PcieLinkOps : PegSiliconOps {
  std::array<PegPortRecord, PegPortCount> Records{};
  u8 RecordCount = 0;
  bool RecoveredByReset = false;  // some link came back only through its endpoint's reset

  auto Ports(this auto& self) { return std::span(self.Records).first(self.RecordCount); }

  auto PortsIn(u8 functions) const {
    return Ports() | std::views::filter([functions](const auto& port) { return HasBit(functions, port.Function); });
  }

  // The set of the ports for which `holds` is true.
  u8 Select(auto holds) const {
    u8 functions = 0;
    for (const PegPortRecord& port : Ports()) functions |= holds(port) ? BitAt(port.Function) : 0;
    return functions;
  }

  u8 PortsWithEndpoint() const {
    return Select([](const PegPortRecord& port) { return port.EndpointPresent; });
  }
};

// The records are filled in by EnumeratePorts.
constexpr PcieLinkOps BuildPcieLinkOps(const PegSiliconOps& silicon) { return {silicon}; }

// How the lanes are shared.
enum class Bifurcation : u8 { X8X4X4, X16Alternate, X8X8, X16 };

// By processor signature and host bridge. Only these processors have a DMI link with a choice of speeds, too.
bool IsPegCapableCpu();
bool IsPegCpuClass();
bool IsPegPresent();
bool IsGen3Allowed();

Bifurcation ReadBifurcation();
u8 LanesOfPort(Bifurcation bifurcation, u8 function);
bool AreLanesReversed();

// The number under which the lane registers know a physical lane.
constexpr u8 RegisterLane(u8 lane, bool reversed) { return reversed ? PegLanes - 1 - lane : lane; }

// Fills the records: one for each function that has lanes and answers.
void EnumeratePorts(PcieLinkOps& peg);

}  // namespace vey
