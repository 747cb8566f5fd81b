#include "pei/silicon_init/pch/gpio.h"

#include <span>
#include <utility>

#include "pei/silicon_init/pch/identity.h"
#include "pei/silicon_init/pch/sideband.h"

namespace vey {
namespace {

struct PadId {
  static constexpr Field<15, 0> Number{};
  static constexpr Field<23, 16> Group{};
  static constexpr Field<31, 24> Series{};
};

struct PadOwnership : Register<0> {
  static constexpr u32 Pads = 8;
  static constexpr FieldArray<1, 0, 4> Owner{};
  static constexpr u32 Host = 0;
};

struct PadConfiguration : Register<0> {
  static constexpr u32 Stride = 8;
  static constexpr Bit<0> Output{};
};

struct GpioGroup {
  u8 Community;  // sideband port
  u16 Ownership;
  u16 Configuration;
  u8 Pads;
};

constexpr GpioGroup LpGroups[] = {
    {0xAF, 0x20, 0x400, 24}, {0xAF, 0x30, 0x4C0, 24}, {0xAE, 0x20, 0x400, 24}, {0xAE, 0x30, 0x4C0, 24},
    {0xAE, 0x40, 0x580, 24}, {0xAC, 0x20, 0x400, 24}, {0xAC, 0x30, 0x4C0, 8},  {0xAD, 0x20, 0x400, 12},
};

constexpr GpioGroup HGroups[] = {
    {0xAF, 0x20, 0x400, 24}, {0xAF, 0x2C, 0x4C0, 24}, {0xAE, 0x20, 0x400, 24}, {0xAE, 0x2C, 0x4C0, 24},
    {0xAE, 0x38, 0x580, 13}, {0xAE, 0x40, 0x5E8, 24}, {0xAE, 0x4C, 0x6A8, 24}, {0xAE, 0x58, 0x768, 24},
    {0xAC, 0x20, 0x400, 11}, {0xAD, 0x20, 0x400, 12},
};

constexpr std::span<const GpioGroup> GpioGroupTable(PchSeries series) {
  if (series == PchSeries::Lp) return LpGroups;
  if (series == PchSeries::H) return HGroups;
  return {};
}

const GpioGroup* FindGroup(u32 pad) {
  const PchSeries series = QueryPchSeries();
  const auto groups = GpioGroupTable(series);
  const u32 index = PadId::Group.Get(pad);
  if (PadId::Series.Get(pad) != std::to_underlying(series) || index >= groups.size()) return nullptr;
  return PadId::Number.Get(pad) < groups[index].Pads ? &groups[index] : nullptr;
}

}  // namespace

Status GpioSetOutputValue(u32 pad, u32 value) {
  const GpioGroup* group = FindGroup(pad);
  if (value > 1 || group == nullptr) return Status::InvalidParameter;

  const SidebandBlock community{group->Community};
  const u32 number = PadId::Number.Get(pad);
  const u32 owners = community.At(group->Ownership + number / PadOwnership::Pads * sizeof(u32)).Read<PadOwnership>();
  if (PadOwnership::Owner[number % PadOwnership::Pads].Get(owners) != PadOwnership::Host) return Status::Unsupported;

  community.At(group->Configuration + number * PadConfiguration::Stride)
      .Update<PadConfiguration>(PadConfiguration::Output(value == 1));
  return Status::Success;
}

}  // namespace vey
