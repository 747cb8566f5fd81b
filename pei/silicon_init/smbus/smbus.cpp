#include "pei/silicon_init/smbus/smbus.h"

#include "pei/include/pch_config.h"
#include "pei/silicon_init/smbus/arp.h"
#include "pei/silicon_init/smbus/host_controller.h"
#include "pei/silicon_init/smbus/smbus_private.h"

namespace vey {
namespace {

u16 ReadNotifyData(IoBlock host) {
  const u8 high = host.Read<SmbusNotifyDataHigh>();
  return high << 8 | host.Read<SmbusNotifyDataLow>();
}

// There are no interrupts yet, so a device's message is looked for whenever the PPI is used. The message stays pending
// while its callbacks run, and they may use the PPI too.
void SmbusCheckHostNotify(SmbusPrivate& smbus) {
  if (!smbus.ArpEnabled || smbus.NotificationCount == 0 || smbus.Notifying) return;
  if (!SmbusSlaveStatus::HostNotify.IsSet(smbus.Host.Read<SmbusSlaveStatus>())) return;

  smbus.Notifying = true;
  const u32 sender = SmbusNotifySender::Address.Get(smbus.Host.Read<SmbusNotifySender>());
  for (const auto& [slave, wanted, function] : std::span(smbus.Notifications).first(smbus.NotificationCount)) {
    if (slave.Address != sender) continue;
    if (const u16 data = ReadNotifyData(smbus.Host); data == static_cast<u16>(wanted))
      function(&smbus.Ppi, slave, data);
  }
  smbus.Host.Write<SmbusSlaveStatus>(SmbusSlaveStatus::HostNotify(true));
  smbus.Notifying = false;
}

Status SmbusExecuteWithNotify(const Smbus2Ppi* self, SmbusAddress slave, usize command, SmbusOperation operation,
                              bool pecCheck, usize* length, void* buffer) {
  SmbusPrivate& smbus = SmbusPrivate::Of(self);
  const Status status = SmbusExecute(smbus.Host, {.Address = static_cast<u8>(slave.Address),
                                                  .Command = static_cast<u8>(command),
                                                  .Operation = operation,
                                                  .Pec = pecCheck,
                                                  .Length = length,
                                                  .Buffer = static_cast<u8*>(buffer)});
  SmbusCheckHostNotify(smbus);
  return status;
}

Status SmbusNotify(const Smbus2Ppi* self, SmbusAddress slave, usize data, Smbus2Ppi::NotifyFunction function) {
  SmbusPrivate& smbus = SmbusPrivate::Of(self);
  if (!smbus.ArpEnabled) return Status::Unsupported;
  if (function == nullptr) return Status::InvalidParameter;
  if (smbus.NotificationCount == smbus.Notifications.size()) return Status::OutOfResources;

  smbus.Notifications[smbus.NotificationCount++] = {{slave.Address}, static_cast<u32>(data), function};
  SmbusCheckHostNotify(smbus);
  return Status::Success;
}

}  // namespace

Status SmbusInit(ConfigBlockTable& table) {
  const auto* config = FindConfigBlock<SmbusConfig>(table);
  if (config == nullptr) return Status::NotFound;
  auto* smbus = AllocatePeiRecord<SmbusPrivate>();
  if (smbus == nullptr) return Status::OutOfResources;

  smbus->Host = {config->IoBase};
  smbus->ReservedAddresses = config->ReservedAddresses;
  smbus->ReservedAddressCount = std::min<usize>(config->ReservedAddressCount, smbus->ReservedAddresses.size());
  smbus->ArpEnabled = config->Flags.ArpEnable;
  smbus->Ppi = {SmbusExecuteWithNotify, SmbusArpDevice, SmbusGetArpMap, SmbusNotify};
  smbus->Descriptor = DescribePpi(&smbus->Ppi);

  SmbusEnableHost(config->IoBase, config->Flags.HostConfigBit4);
  InstallPpi(smbus->Descriptor);
  return Status::Success;
}

}  // namespace vey
