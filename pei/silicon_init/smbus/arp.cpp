#include "pei/silicon_init/smbus/arp.h"

#include "pei/include/silicon_hobs.h"
#include "pei/silicon_init/smbus/host_controller.h"
#include "pei/silicon_init/smbus/smbus_private.h"

namespace vey {
namespace {

constexpr u8 DeviceDefaultAddress = 0x61;
constexpr u8 FirstAssignableAddress = 3;
constexpr u8 NoAddress = 0x7F;
constexpr u32 MaxRefusalsInARow = 3;

enum ArpCommand : u8 { PrepareToArp = 1, GetUdid = 3, AssignAddress = 4 };

constexpr Field<7, 6> AddressType;  // of the device capabilities
constexpr u32 FixedAddress = 0;

// address << 1
constexpr u8 FixedReservedAddresses[] = {
    0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x18, 0x50, 0x6E, 0xC2, 0xF0, 0xF2, 0xF4, 0xF6, 0xF8, 0xFA,
    0xFC, 0xFE, 0x12, 0x14, 0x16, 0x58, 0x5A, 0x80, 0x82, 0x84, 0x86, 0x88, 0x90, 0x92, 0x94, 0x96, 0x1A, 0x1C, 0x1E,
};

// On the wire a UDID is one 128-bit number, most significant byte first: the bytes of SmbusUdid in reverse.
struct ArpBlock {
  std::array<u8, sizeof(SmbusUdid)> Udid;
  u8 Address;  // << 1
};
static_assert(sizeof(ArpBlock) == 17);

// Returns the number of bytes moved.
Result<usize> RunArpCommand(const SmbusPrivate& smbus, SmbusOperation operation, u8 command, MutableBytes data) {
  usize length = data.size();
  RETURN_IF_ERROR(SmbusExecute(smbus.Host, {.Address = DeviceDefaultAddress,
                                            .Command = command,
                                            .Operation = operation,
                                            .Pec = true,
                                            .Length = &length,
                                            .Buffer = data.data()}));
  return length;
}

Status SmbusPrepareToArp(const SmbusPrivate& smbus) {
  u8 command = PrepareToArp;
  return StatusOf(RunArpCommand(smbus, SmbusOperation::SendByte, command, MutableBytesOf(command)));
}

Status SmbusGetUdid(const SmbusPrivate& smbus, SmbusDeviceMapEntry& entry) {
  ArpBlock block;
  const Result<usize> length = RunArpCommand(smbus, SmbusOperation::ReadBlock, GetUdid, MutableBytesOf(block));
  RETURN_IF_ERROR(length);
  if (*length != sizeof(block)) return Status::DeviceError;
  std::ranges::reverse_copy(block.Udid, MutableBytesOf(entry.Udid).begin());
  entry.Slave.Address = block.Address >> 1;
  return Status::Success;
}

Status SmbusAssignAddress(const SmbusPrivate& smbus, const SmbusDeviceMapEntry& entry) {
  ArpBlock block{.Address = static_cast<u8>(entry.Slave.Address << 1)};
  std::ranges::reverse_copy(BytesOf(entry.Udid), block.Udid.begin());
  return StatusOf(RunArpCommand(smbus, SmbusOperation::WriteBlock, AssignAddress, MutableBytesOf(block)));
}

bool SmbusIsAddressFree(const SmbusPrivate& smbus, u8 address) {
  const auto reserves = [address](ByteView list) { return std::ranges::count(list, address << 1) != 0; };
  const auto hasIt = [address](const SmbusDeviceMapEntry& device) { return device.Slave.Address == address; };
  return std::ranges::none_of(smbus.KeptDevices(), hasIt) &&
         !reserves({smbus.ReservedAddresses.data(), smbus.ReservedAddressCount}) && !reserves(FixedReservedAddresses);
}

Status SmbusFindFreeAddress(const SmbusPrivate& smbus, SmbusDeviceMapEntry& entry) {
  for (u8 address = FirstAssignableAddress; address < NoAddress; ++address) {
    if (!SmbusIsAddressFree(smbus, address)) continue;
    entry.Slave.Address = address;
    return Status::Success;
  }
  return Status::OutOfResources;
}

bool NeedsNewAddress(const SmbusPrivate& smbus, const SmbusDeviceMapEntry& entry) {
  if (entry.Slave.Address == NoAddress) return true;
  const bool fixed = AddressType.Get(entry.Udid.DeviceCapabilities) == FixedAddress;
  return !fixed && !SmbusIsAddressFree(smbus, entry.Slave.Address);
}

// A device stops answering once it has its address. One that refuses it goes on answering, and hides all behind it.
Status SmbusArpAll(SmbusPrivate& smbus) {
  const Status prepared = SmbusPrepareToArp(smbus);
  if (prepared == Status::DeviceError) return Status::Success;  // no device knows the protocol
  RETURN_IF_ERROR(prepared);

  u32 refusals = 0;
  while (smbus.DeviceCount < smbus.Devices.size() && refusals < MaxRefusalsInARow) {
    SmbusDeviceMapEntry& entry = smbus.Devices[smbus.DeviceCount];
    if (IsError(SmbusGetUdid(smbus, entry))) break;
    if (NeedsNewAddress(smbus, entry)) RETURN_IF_ERROR(SmbusFindFreeAddress(smbus, entry));

    const Status assigned = SmbusAssignAddress(smbus, entry);
    if (assigned == Status::DeviceError) {
      ++refusals;
      continue;
    }
    RETURN_IF_ERROR(assigned);
    ++smbus.DeviceCount;
    refusals = 0;
  }
  return Status::Success;
}

Status SmbusArpOne(SmbusPrivate& smbus, const SmbusUdid& udid, SmbusAddress& slave) {
  if (smbus.DeviceCount == smbus.Devices.size()) return Status::OutOfResources;
  SmbusDeviceMapEntry& entry = smbus.Devices[smbus.DeviceCount];
  RETURN_IF_ERROR(SmbusFindFreeAddress(smbus, entry));
  entry.Udid = udid;
  RETURN_IF_ERROR(SmbusAssignAddress(smbus, entry));
  ++smbus.DeviceCount;
  slave.Address = entry.Slave.Address;
  return Status::Success;
}

void PublishMap(const SmbusPrivate& smbus) {
  const ByteView map = ElementBytes(smbus.KeptDevices());
  if (const auto hob = CreateGuidHobZeroed(SmbusArpMapHob::Id, sizeof(GuidHob) + map.size())) {
    std::ranges::copy(map, (*hob)->Data().begin());
  }
}

}  // namespace

Status SmbusArpDevice(const Smbus2Ppi* self, bool arpAll, SmbusUdid* udid, SmbusAddress* slave) {
  SmbusPrivate& smbus = SmbusPrivate::Of(self);
  if (!smbus.ArpEnabled) return Status::Unsupported;
  if (!arpAll && (udid == nullptr || slave == nullptr)) return Status::InvalidParameter;

  const bool wasEmpty = smbus.DeviceCount == 0;
  RETURN_IF_ERROR(arpAll ? SmbusArpAll(smbus) : SmbusArpOne(smbus, *udid, *slave));
  if (wasEmpty && smbus.DeviceCount > 0) PublishMap(smbus);
  return Status::Success;
}

Status SmbusGetArpMap(const Smbus2Ppi* self, usize* length, SmbusDeviceMapEntry** map) {
  SmbusPrivate& smbus = SmbusPrivate::Of(self);
  if (!smbus.ArpEnabled) return Status::Unsupported;
  *length = smbus.KeptDevices().size_bytes();
  *map = smbus.Devices.data();
  return Status::Success;
}

}  // namespace vey
