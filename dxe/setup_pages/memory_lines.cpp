#include "dxe/setup_pages/memory_lines.h"

#include "dxe/include/variables/flags.h"

namespace vey {
namespace {

using smbios::MemoryDevice;

constexpr usize MaxArrays = 2;

// 0 when the slot is empty or the size unknown.
u64 SizeInBytes(const SmbiosHeader& device) {
  const u16 size = GetSmbiosField(device, MemoryDevice::Size).value_or(MemoryDevice::UnknownSize);
  if (size == MemoryDevice::UnknownSize) return 0;
  if (size == MemoryDevice::SeeExtendedSize)
    return u64{GetSmbiosField(device, MemoryDevice::ExtendedSize).value_or(0)} * MiB;
  return u64{MemoryDevice::Units.Get(size)} * (MemoryDevice::UnitIsKb.IsSet(size) ? KiB : MiB);
}

PoolString DescribeContents(const SmbiosHeader& device) {
  constexpr Text UnknownManufacturer = u"0000";
  const u64 bytes = SizeInBytes(device);
  if (bytes == 0) return PoolString::CopyOf(u"Empty");
  PoolString size = bytes >= GiB ? Format(u"%d GB", bytes / GiB) : Format(u"%d MB", DivideRoundingUp(bytes, MiB));
  const PoolString manufacturer = GetSmbiosString(device, MemoryDevice::Manufacturer);
  if (!size || manufacturer.View().empty() || manufacturer.View() == UnknownManufacturer) return size;
  return Format(u"%s %s", size, manufacturer);
}

void PublishDeviceCount(usize array, const SmbiosHeader& record) {
  auto flags = ReadVariableAs<VeyCpuFlags>();
  if (!flags) return;
  flags->MemoryDevices[array] = GetSmbiosField(record, smbios::MemoryArray::DeviceCount).value_or(0);
  WriteFlags(*flags);
}

}  // namespace

void FillMemorySlots(const SmbiosProtocol& table, const SetupStringWriterProtocol& writer) {
  usize arrays = 0;
  std::optional<u16> firstArray;
  std::array<u32, MaxArrays> devices{};
  ForEachSmbiosRecord(table, [&](const SmbiosHeader& record) {
    if (record.Type == SmbiosType::MemoryArray && arrays < MaxArrays) {
      if (arrays == 0) firstArray = u16{record.Handle};
      devices[arrays] = 0;
      PublishDeviceCount(arrays++, record);
    } else if (record.Type == SmbiosType::MemoryDevice) {
      const u32 array = firstArray && GetSmbiosField(record, MemoryDevice::ArrayHandle) == firstArray ? 0 : 1;
      const u32 line = array * SetupSlot::DevicesPerArray + devices[array]++ % SetupSlot::DevicesPerArray;
      WriteSlot(writer, SetupSlot::MemoryLocator + line, GetSmbiosString(record, MemoryDevice::Locator));
      WriteSlot(writer, SetupSlot::MemoryContents + line, DescribeContents(record));
    }
  });
}

}  // namespace vey
