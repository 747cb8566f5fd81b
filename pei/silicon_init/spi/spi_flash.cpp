#include "pei/silicon_init/spi/spi_flash.h"

#include "base/bits.h"
#include "pei/silicon_init/spi/flash_cycle.h"
#include "pei/silicon_init/spi/spi_registers.h"

namespace vey {
namespace {

// --- Dwords of the flash descriptor, by their select value

struct DescriptorMap1 {
  static constexpr u32 Select = 0x0004;
  static constexpr Field<9, 8> LastComponent{};
};
struct DescriptorMap2 {
  static constexpr u32 Select = 0x0008;
  static constexpr Field<23, 16> StrapBase{};
  static constexpr Field<31, 24> StrapDwords{};
};
struct DescriptorMap3 {
  static constexpr u32 Select = 0x000C;
  static constexpr Field<7, 0> StrapBase{};
  static constexpr Field<15, 8> StrapDwords{};
};
struct DescriptorComponents {
  static constexpr u32 Select = 0x1000;
  static constexpr FieldArray<3, 0> Density{};
};

template <typename Dword>
u32 ReadDescriptor(MmioBlock registers) {
  registers.Update<SpiDescriptorSelect>(SpiDescriptorSelect::Dword(Dword::Select / sizeof(u32)));
  return registers.Read<SpiDescriptorData>();
}

template <typename Map>
SoftStraps FindStraps(MmioBlock registers) {
  constexpr u32 BaseUnit = 16;
  const u32 map = ReadDescriptor<Map>(registers);
  return {static_cast<u16>(Map::StrapBase.Get(map) * BaseUnit),
          static_cast<u16>(Map::StrapDwords.Get(map) * sizeof(u32))};
}

void MeasureComponents(SpiInstance& spi, MmioBlock registers) {
  spi.LastComponent = DescriptorMap1::LastComponent.Get(ReadDescriptor<DescriptorMap1>(registers));
  const u32 densities = ReadDescriptor<DescriptorComponents>(registers);
  const auto sizeOf = [densities](u8 component) {
    return 512 * KiB << DescriptorComponents::Density[component].Get(densities);
  };
  spi.TotalSize = sizeOf(0);
  if (spi.LastComponent == 0) return;
  spi.Component1Base = sizeOf(0);
  spi.TotalSize += sizeOf(1);
}

// --- The operations

Status Read(SpiFlashPpi* self, FlashRegion region, u32 address, u32 length, u8* buffer) {
  return SpiFlashCycle(SpiInstance::Of(self), {SpiCycle::Read, region, address, length, nullptr, buffer});
}

Status Write(SpiFlashPpi* self, FlashRegion region, u32 address, u32 length, const u8* buffer) {
  return SpiFlashCycle(SpiInstance::Of(self), {SpiCycle::Write, region, address, length, buffer});
}

Status Erase(SpiFlashPpi* self, FlashRegion region, u32 address, u32 length) {
  return SpiFlashCycle(SpiInstance::Of(self), {SpiCycle::Erase, region, address, length});
}

// The controller picks the component by the address.
Status AskComponent(const SpiInstance& spi, u8 component, SpiRequest request) {
  if (component > spi.LastComponent) return Status::InvalidParameter;
  if (component == 1) request.Address += spi.Component1Base;
  return SpiFlashCycle(spi, request);
}

Status ReadSfdp(SpiFlashPpi* self, u8 component, u32 address, u32 length, u8* buffer) {
  return AskComponent(SpiInstance::Of(self), component,
                      {.Cycle = SpiCycle::ReadSfdp, .Address = address, .Length = length, .Destination = buffer});
}

Status ReadJedecId(SpiFlashPpi* self, u8 component, u32 length, u8* buffer) {
  return AskComponent(SpiInstance::Of(self), component,
                      {.Cycle = SpiCycle::ReadJedecId, .Length = length, .Destination = buffer});
}

Status WriteStatus(SpiFlashPpi* self, u32 length, const u8* buffer) {
  if (SpiCycleControl::StatusWriteLocked.IsSet(SpiRegisters().Read<SpiCycleControl>())) return Status::AccessDenied;
  return SpiFlashCycle(SpiInstance::Of(self), {.Cycle = SpiCycle::WriteStatus, .Length = length, .Source = buffer});
}

Status ReadStatus(SpiFlashPpi* self, u32 length, u8* buffer) {
  return SpiFlashCycle(SpiInstance::Of(self), {.Cycle = SpiCycle::ReadStatus, .Length = length, .Destination = buffer});
}

Status GetRegionInfo(SpiFlashPpi* self, FlashRegion region, u32* base, u32* size) {
  const Result<FlashRange> range = SpiGetRegion(SpiInstance::Of(self), region);
  RETURN_IF_ERROR(range);
  *base = range->Base;
  *size = range->Size;
  return Status::Success;
}

template <SoftStraps SpiInstance::* Set>
Status ReadSoftStrap(SpiFlashPpi* self, u32 offset, u32 length, void* buffer) {
  const SoftStraps straps = SpiInstance::Of(self).*Set;
  auto* bytes = static_cast<u8*>(buffer);
  if (length == 0) {
    std::ranges::copy(BytesOf(straps.Length), bytes);
    return Status::Success;
  }
  if (u64{offset} + length > straps.Length) return Status::InvalidParameter;
  return Read(self, FlashRegion::Descriptor, straps.Base + offset, length, bytes);
}

constexpr SpiFlashPpi Operations = {
    .Revision = 1,
    .Read = Read,
    .Write = Write,
    .Erase = Erase,
    .ReadSfdp = ReadSfdp,
    .ReadJedecId = ReadJedecId,
    .WriteStatus = WriteStatus,
    .ReadStatus = ReadStatus,
    .GetRegionInfo = GetRegionInfo,
    .ReadPchSoftStrap = ReadSoftStrap<&SpiInstance::PchStraps>,
    .ReadCpuSoftStrap = ReadSoftStrap<&SpiInstance::CpuStraps>,
};

void SpiInstanceInit(SpiInstance& spi) {
  spi.Signature = Signature32("PSPI");
  spi.Ppi = Operations;

  const MmioBlock registers = SpiRegisters();
  spi.BiosReadAccess = registers.Read<SpiBiosReadAccess>();
  spi.BiosWriteAccess = registers.Read<SpiBiosWriteAccess>();
  for (const usize component : Indexes(spi.Capabilities.size())) {
    spi.Capabilities[component] = registers.At(component * sizeof(u32)).Read<SpiCapabilities>();
  }
  MeasureComponents(spi, registers);
  spi.PchStraps = FindStraps<DescriptorMap2>(registers);
  spi.CpuStraps = FindStraps<DescriptorMap3>(registers);
}

}  // namespace

void InstallSpiFlashPpi() {
  SpiPci.Write<SpiBar>(SpiBase);
  SpiPci.Update<PciCommand>(PciCommand::MemoryDecode(true));

  struct Record {
    PpiDescriptor Descriptor;
    SpiInstance Instance;
  };
  auto* record = AllocatePeiRecord<Record>();
  if (record == nullptr) return;
  SpiInstanceInit(record->Instance);
  record->Descriptor = DescribePpi(&record->Instance.Ppi);
  InstallPpi(record->Descriptor);
}

}  // namespace vey
