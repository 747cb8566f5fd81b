#include "pei/silicon_init/cpu/identity.h"

#include <algorithm>
#include <array>

#include "pei/include/address_map.h"

namespace vey {
namespace {

constexpr struct {
  u32 Signature;
  CpuClass Class;
  std::array<u16, 8> HostBridgeIds;
} Classes[] = {
    {CpuSignature406E0, CpuClass::Class0, {0x1904, 0x5904}},
    {CpuSignature406E0, CpuClass::Class2, {0x190C, 0x1924, 0x590C}},
    {CpuSignature806E0, CpuClass::Class0, {0x5904, 0x5914}},
    {CpuSignature806E0, CpuClass::Class2, {0x590C}},
    {CpuSignature506E0, CpuClass::Class1, {0x190F, 0x191F, 0x3E1F, 0x3EC2, 0x3EC6, 0x3ECA, 0x590F, 0x591F}},
    {CpuSignature506E0, CpuClass::Class3, {0x1900, 0x1908, 0x1910, 0x1918, 0x5900, 0x5908, 0x5910, 0x5918}},
    {CpuSignature906E0, CpuClass::Class1, {0x3E1F, 0x3EC2, 0x3EC6, 0x3ECA, 0x590F, 0x591F}},
    {CpuSignature906E0, CpuClass::Class3, {0x5900, 0x5908, 0x5910, 0x5918}},
};

}  // namespace

u32 GetCpuSignature() { return Cpuid(CpuFeatureLeaf::Number).Eax & CpuFeatureLeaf::EaxSignatureMask; }
u32 GetCpuStepping() { return CpuFeatureLeaf::EaxStepping.Get(Cpuid(CpuFeatureLeaf::Number).Eax); }
u32 GetInitialApicId() { return CpuFeatureLeaf::EbxApicId.Get(Cpuid(CpuFeatureLeaf::Number).Ebx); }

CpuClass GetCpuClass() {
  const u32 signature = GetCpuSignature();
  const u16 id = HostBridgePci.Read<PciDeviceId>();
  if (id == 0) return CpuClass::Unknown;  // it would match the unused places of a row
  for (const auto& row : Classes) {
    if (row.Signature == signature && std::ranges::count(row.HostBridgeIds, id) != 0) return row.Class;
  }
  return CpuClass::Unknown;
}

}  // namespace vey
