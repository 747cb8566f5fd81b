// The record behind Smbus2Ppi.
#pragma once

#include "base/register.h"
#include "uefi/pei_ppis.h"

namespace vey {

struct SmbusPrivate {
  struct Notification {
    SmbusAddress Slave;
    u32 Data;
    Smbus2Ppi::NotifyFunction Function;
  };

  static SmbusPrivate& Of(const Smbus2Ppi* ppi) {
    return *reinterpret_cast<SmbusPrivate*>(reinterpret_cast<usize>(ppi) - offsetof(SmbusPrivate, Ppi));
  }

  std::span<const SmbusDeviceMapEntry> KeptDevices() const { return {Devices.data(), DeviceCount}; }

  u32 Signature = Signature32("psmb");
  IoBlock Host;
  PpiDescriptor Descriptor;
  Smbus2Ppi Ppi;
  u8 DeviceCount;
  std::array<SmbusDeviceMapEntry, 8> Devices;
  u8 ReservedAddressCount;
  std::array<u8, 128> ReservedAddresses;  // address << 1
  bool ArpEnabled;                        // and host notifications
  u8 NotificationCount;
  std::array<Notification, 8> Notifications;
  bool Notifying;
};

}  // namespace vey
