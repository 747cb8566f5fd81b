/*
 * Writes the analog settings of a DMI or PEG link, mostly from tables. Each table row names a
 * register, the bits to keep, the bits to set, and a scope that tells how many copies of the
 * register there are. ProgramLinkAfe picks the tables for the kind of link and applies them, then
 * adds the values peculiar to that kind. FinishBundles comes last, because the policy's tuning
 * goes into a register that the tables also change.
 */
#include "pei/silicon_init/peg/front_end.h"

#include "pei/silicon_init/peg/lane_registers.h"
#include "pei/silicon_init/peg/ports.h"

namespace vey {
namespace {

constexpr u8 DmiLanes = 4;

// These values index copiesByScope in ApplySettings, so the two have to stay in the same order.
enum Scope : u8 { Once, EachPort, EachBundle, EachLane };

struct Setting {
  Scope Where;
  FixedSetting What;
};

// Order matters where a register appears twice. The second 0x910 row keeps the 0x800 that the
// first one set, and clears bits 9 to 6, which BundleTuning fills later.
constexpr Setting PegSettings[] = {
    {EachBundle, {0x904, 0xFE3FFFFF, 0}},
    {EachBundle, {0x908, 0x3FC00001, 0x40060854}},
    {EachBundle, {0x90C, 0xC21FF81F, 0x10600100}},
    {EachBundle, {0x910, ~0x3400u, 0x800}},
    {EachBundle, {0x910, 0x01FFFC3F, 0x60000000}},
    {EachLane, {0xA00, ~0x15u, 0xA}},
    {EachLane, {0xA04, ~0u, 0x800}},
    {EachLane, {0x70C, 0xFF8000FF, 0x500000}},
    {EachLane, {0x808, ~0x7000u, 0x3000}},
    {EachBundle, {0x91C, 0x8479993F, 0x19000000}},
    {EachPort, {0xDD8, 0x000FFFFE, 0xF9400001}},
};

constexpr struct {
  u16 Offset;
  u32 Value;
} PegEqualizationValues[] = {{0xDC0, 0x32012B00}, {0xDC4, 0x003B000C}, {0xDC8, 0x00F802B4}, {0xDCC, 0x34280D88},
                             {0xDD0, 0x09369200}, {0xDD4, 0x00C8C26C}, {0xDDC, 0x00016A00}};

// The last two rows set bits 0 and 1 of 0xDD8 in two separate writes, one after the other.
constexpr Setting DmiSettings[] = {
    {EachBundle, {0x904, 0xE000F3FF, 0x060A0C00}},
    {EachBundle, {0x908, 0x3F400001, 0x40810228}},
    {EachBundle, {0x90C, 0xC21FF81F, 0x10600140}},
    {EachBundle, {0x910, ~0x3400u, 0x800}},
    {EachBundle, {0x910, 0x01FFFFFF, 0x80000000}},
    {Once, {0xC04, 0xBFFF3FFF, 0x20010000}},
    {Once, {0xC08, ~0x403B0u, 0xB8040}},
    {EachLane, {0xA00, ~0x15u, 0xA}},
    {EachLane, {0xA04, ~0x9F0u, 0x8C0}},
    {EachLane, {0x70C, 0xFF8000FF, 0x508800}},
    {EachLane, {0x808, ~0x77C0u, 0x280}},
    {EachBundle, {0x91C, 0x8478193F, 0x19808000}},
    {Once, {0x25C, ~0x5800u, 0x2000}},
    {Once, {0xDD8, ~0u, 0x1}},
    {Once, {0xDD8, ~0u, 0x2}},
};

// A register of each bundle that only an MSR reaches.
struct HiddenSetting {
  u16 Address;
  u32 Value;
};
using HiddenSettings = std::array<HiddenSetting, 3>;

constexpr HiddenSettings DmiHiddenSettings = {{{0xA00, 0x02010000}, {0xA10, 0x01805576}, {0xA04, 0x00040002}}};

// The option changes only the value for 0x204; the other two are the same either way.
constexpr HiddenSettings PegHiddenSettings(bool option) {
  return {{{0x200, 0x02048000}, {0x210, 0x01805576}, {0x204, option ? 0x00040002u : 0x0004000Au}}};
}

void ApplySettings(MmioBlock link, u8 lanes, std::span<const Setting> settings) {
  // For the four DMI lanes, EachBundle means two copies 0x20 apart and EachLane four copies 0x10
  // apart, so 0xA00 of lane 3 is at 0xA30. EachPort steps from one PCI function to the next, which
  // fits only a PEG `link`.
  const struct {
    int Count;
    u32 Stride;
  } copiesByScope[] = {
      {1, 0}, {PegPortCount, PciExpressOffset(0, 0, 1)}, {lanes / LanesPerBundle, BundleStride}, {lanes, LaneStride}};
  for (const Setting& setting : settings) {
    const auto [count, stride] = copiesByScope[setting.Where];
    for (const int copy : Indexes(count)) link.At(copy * stride).Apply(setting.What);
  }
}

void LoadDmiCoefficients(MmioBlock dmi) {
  constexpr Field<20, 18> ValidAndLane;  // four lanes need only two bits
  constexpr Coefficients Initial{.Pre = 3, .Cursor = 22, .Post = 7};
  for (const u8 lane : Indexes(DmiLanes)) {
    // The three coefficients add up to a full swing of 32.
    dmi.Write<CoefficientPort>(CoefficientPort::Load(lane, Initial.Pre, Initial.Cursor, Initial.Post));
    // This clears Valid and the two low bits of Lane, and leaves the coefficients in the register.
    dmi.Update<CoefficientPort>(ValidAndLane(0));
  }
}

void FinishBundles(MmioBlock link, const HiddenSettings& hidden, ByteView tuningByBundle) {
  constexpr u32 LinkAccessMsr = 0x791;
  constexpr Field<63, 32> Address;
  constexpr Field<31, 0> Value;
  const auto bundles = Indexes<u32>(tuningByBundle.size());
  // The hidden registers are written on this CPU class alone, while the tuning below applies to
  // the others as well.
  if (IsPegCpuClass()) {
    for (const auto [address, value] : hidden) {
      // The MSR takes the register's address in its upper half and the value in its lower half.
      // For bundle 1, 0xA10 becomes 0xA30.
      for (const u32 bundle : bundles) WriteMsr(LinkAccessMsr, Address(address + bundle * BundleStride) | Value(value));
    }
  }
  for (const u32 bundle : bundles) {
    // The field holds at most 15. The first larger value ends the tuning, so the bundles after it
    // keep what the tables gave them.
    if (tuningByBundle[bundle] > BundleTuning::PolicyValue.Max) return;
    BundleOf(link, bundle).Update<BundleTuning>(BundleTuning::PolicyValue(tuningByBundle[bundle]));
  }
}

}  // namespace

void ProgramLinkAfe(LinkKind kind, MmioBlock link, const SaPcieConfig& policy) {
  if (kind == LinkKind::Dmi) {
    ApplySettings(link, DmiLanes, DmiSettings);
    LoadDmiCoefficients(link);
    FinishBundles(link, DmiHiddenSettings, policy.DmiAnalog);
  } else {
    ApplySettings(link, PegLanes, PegSettings);
    for (const auto [offset, value] : PegEqualizationValues) link.Write<u32>(offset, value);
    // The number of tuning entries in the policy also sets how many bundles are finished.
    FinishBundles(link, PegHiddenSettings(policy.Flags.PegAfeOption), policy.PegAnalog);
  }
}

}  // namespace vey
