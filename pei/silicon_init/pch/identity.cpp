#include "pei/silicon_init/pch/identity.h"

#include "pei/include/address_map.h"

namespace vey {
namespace {

constexpr u16 PchVendorId = 0x8086;

struct Family {
  PchSeries Series;
  PchGeneration Generation;
  u8 RootPorts;
  u8 SataPorts;
};

constexpr Family Lp{PchSeries::Lp, PchGeneration::First, 12, 3};
constexpr Family FirstH{PchSeries::H, PchGeneration::First, 20, 8};
constexpr Family SecondH{PchSeries::H, PchGeneration::Second, MaxRootPorts, 8};
constexpr Family UnknownFamily{PchSeries::Unknown, PchGeneration::Unknown, 0, 0};

constexpr struct {
  u16 First;
  u16 Last;
  const Family* Owner;
} LpcDeviceIds[] = {
    {0x9D41, 0x9D43, &Lp},      {0x9D46, 0x9D46, &Lp},      {0x9D48, 0x9D48, &Lp},      {0x9D4B, 0x9D4B, &Lp},
    {0x9D4E, 0x9D4E, &Lp},      {0x9D50, 0x9D53, &Lp},      {0x9D56, 0x9D56, &Lp},      {0x9D58, 0x9D58, &Lp},
    {0xA141, 0xA14B, &FirstH},  {0xA14D, 0xA14E, &FirstH},  {0xA150, 0xA154, &FirstH},  {0xA156, 0xA156, &FirstH},
    {0xA2C0, 0xA2C0, &FirstH},  {0xA2D0, 0xA2D0, &FirstH},  {0xA2C1, 0xA2C1, &SecondH}, {0xA2C3, 0xA2C9, &SecondH},
    {0xA2CE, 0xA2CF, &SecondH}, {0xA2D1, 0xA2D4, &SecondH},
};

constexpr struct {
  const Family* Owner;
  u8 Revision;
  PchStepping Stepping;
} Steppings[] = {
    {&Lp, 0x10, PchStepping::Lp10},    {&Lp, 0x11, PchStepping::Lp11},    {&Lp, 0x20, PchStepping::Lp20},
    {&Lp, 0x21, PchStepping::Lp21},    {&FirstH, 0x10, PchStepping::H10}, {&FirstH, 0x20, PchStepping::H20},
    {&FirstH, 0x30, PchStepping::H30}, {&FirstH, 0x31, PchStepping::H31}, {&SecondH, 0x00, PchStepping::SecondH00},
};

const Family& QueryFamily() {
  if (LpcPci.Read<PciVendorId>() != PchVendorId) return UnknownFamily;
  const u16 id = LpcPci.Read<PciDeviceId>();
  for (const auto& [first, last, family] : LpcDeviceIds) {
    if (id >= first && id <= last) return *family;
  }
  return UnknownFamily;
}

}  // namespace

bool IsKnownPch() { return QueryPchSeries() != PchSeries::Unknown; }
PchSeries QueryPchSeries() { return QueryFamily().Series; }
PchGeneration QueryPchGeneration() { return QueryFamily().Generation; }

PchStepping QueryPchStepping() {
  const Family& family = QueryFamily();
  const u8 revision = LpcPci.Read<PciRevisionId>();
  for (const auto& row : Steppings) {
    if (row.Owner == &family && row.Revision == revision) return row.Stepping;
  }
  return PchStepping::Unknown;
}

u8 PchRootPortCount() { return QueryFamily().RootPorts; }
u8 PchSataPortCount() { return QueryFamily().SataPorts; }

u8 GetPchPortCount() {
  const u8 ports = PchRootPortCount();
  return (ports != 0 ? ports : FirstH.RootPorts) / RootPortsPerController;
}

}  // namespace vey
