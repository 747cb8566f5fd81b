#include "pei/silicon_init/hsio/lanes.h"

#include <algorithm>
#include <span>

#include "base/bits.h"

namespace vey {
namespace {

constexpr u32 LaneStride = 0x200;

struct LaneOwners : Register<0x250> {
  static constexpr u8 Lanes = 8;
  static constexpr FieldArray<3, 0> Owner{};

  static constexpr LaneOwner Of(u32 value, u8 lane) { return static_cast<LaneOwner>(Owner[lane % Lanes].Get(value)); }
};

struct Phy {
  u8 Port;
  u8 FirstLane;
  u8 Lanes;

  constexpr bool Has(u8 lane) const { return lane >= FirstLane && lane < FirstLane + Lanes; }
};

// Only the second generation has this one. Its lanes are always PCIe, and have no owner codes.
constexpr Phy PcieOnlyPhy{0xB0, 30, 4};
constexpr Phy LpPhys[] = {{0xEA, 0, 6}, {0xE9, 6, 4}, {0xA9, 10, 6}};
constexpr Phy HPhys[] = {{0xEA, 0, 6}, {0xE9, 6, 8}, {0xA9, 14, 8}, {0xA8, 22, 8}, PcieOnlyPhy};

constexpr std::span<const Phy> PhysOf(PchSeries series) {
  if (series == PchSeries::Lp) return LpPhys;
  if (series == PchSeries::H) return HPhys;
  return {};
}

constexpr const Phy* FindPhyAtPort(std::span<const Phy> phys, u8 port) {
  const auto found = std::ranges::find(phys, port, &Phy::Port);
  return found != phys.end() ? &*found : nullptr;
}

const Phy* FindPhyOfLane(u8 lane) {
  if (PcieOnlyPhy.Has(lane) && QueryPchGeneration() != PchGeneration::Second) return nullptr;
  for (const Phy& phy : PhysOf(QueryPchSeries())) {
    if (phy.Has(lane)) return &phy;
  }
  return nullptr;
}

u32 ReadOwners(u8 index) { return PchFia.At(index * sizeof(u32)).Read<LaneOwners>(); }

// The lanes that each SATA port can be on, in order of preference.
struct SataLanes {
  u8 First;
  std::optional<u8> Second;
};
constexpr SataLanes LpSataLanes[] = {{10}, {11, 14}, {15}};
constexpr SataLanes HSataLanes[] = {{18, 22}, {19, 23}, {24}, {25}, {26}, {27}, {28}, {29}};

// On H, the lanes of root ports 0 to 7 are followed by four that no root port can have.
constexpr u8 RootPortLane(bool isLp, u8 port) {
  if (isLp) return port + 4;
  return port < 8 ? port + 6 : port + 10;
}

}  // namespace

LaneOwnerRegisters ReadLaneOwnerRegisters(PchSeries series) {
  LaneOwnerRegisters registers{};
  for (const u8 index : Indexes(series == PchSeries::H ? 4 : 2)) registers[index] = ReadOwners(index);
  return registers;
}

Status CheckLaneOwnership(u8 port, LaneOwner owner, PchSeries series, const LaneOwnerRegisters& registers) {
  if (port == PcieOnlyPhy.Port) return owner == LaneOwner::Pcie ? Status::Success : Status::Unsupported;
  if (FindPhyAtPort(HPhys, port) == nullptr) return Status::Success;
  if (PhysOf(series).empty()) return Status::Unsupported;

  const Phy* phy = FindPhyAtPort(PhysOf(series), port);
  if (phy == nullptr) return Status::Success;
  for (u8 lane = phy->FirstLane; phy->Has(lane); ++lane) {
    if (LaneOwners::Of(registers[lane / LaneOwners::Lanes], lane) == owner) return Status::Success;
  }
  return Status::Unsupported;
}

Result<LaneOwner> GetLaneOwner(u8 lane) {
  if (FindPhyOfLane(lane) == nullptr) return Failure(Status::InvalidParameter);
  if (PcieOnlyPhy.Has(lane)) return LaneOwner::Pcie;
  return LaneOwners::Of(ReadOwners(lane / LaneOwners::Lanes), lane);
}

std::optional<SidebandBlock> GetHsioLaneInfo(u8 lane) {
  const Phy* phy = FindPhyOfLane(lane);
  if (phy == nullptr) return std::nullopt;
  return SidebandBlock{phy->Port}.At((lane - phy->FirstLane) * LaneStride);
}

Result<u8> GetFunctionLane(u8 sataPort) {
  if (sataPort >= PchSataPortCount()) return Failure(Status::Unsupported);
  const auto [first, second] = (IsPchLp() ? LpSataLanes : HSataLanes)[sataPort];
  if (GetLaneOwner(first) == LaneOwner::Sata) return first;
  if (second && GetLaneOwner(*second) == LaneOwner::Sata) return *second;
  return Failure(Status::Unsupported);
}

Result<u8> GetPcieLane(u8 rootPort) {
  const u8 lane = RootPortLane(IsPchLp(), rootPort);
  if (rootPort >= PchRootPortCount() || GetLaneOwner(lane) != LaneOwner::Pcie) return Failure(Status::Unsupported);
  return lane;
}

}  // namespace vey
