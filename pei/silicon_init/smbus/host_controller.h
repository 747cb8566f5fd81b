// The transactions of the PCH's SMBus host controller.
#pragma once

#include "base/register.h"
#include "uefi/pei_ppis.h"

namespace vey {

struct SmbusRequest {
  u8 Address;  // seven bits
  u8 Command;
  SmbusOperation Operation;
  bool Pec;
  usize* Length;  // both may be null for the quick operations
  u8* Buffer;     // a block process call may return up to 32 bytes, whatever it sent
};

// Opens the controller's I/O window and resets it.
void SmbusEnableHost(u16 ioBase, bool configBit4);

// Timeout when the controller belongs to someone else or does not finish; DeviceError when no device acknowledges or
// the bus is lost three times; CrcError for a wrong PEC. After BufferTooSmall a block read's length is the device's.
Status SmbusExecute(IoBlock host, const SmbusRequest& request);

// --- Where the controller keeps a message that a device has sent to the host

struct SmbusSlaveStatus : Register<0x10, u8> {
  static constexpr Bit<0> HostNotify{};
};
struct SmbusNotifySender : Register<0x14, u8> {
  static constexpr Field<7, 1> Address{};
};
struct SmbusNotifyDataLow : Register<0x16, u8> {};
struct SmbusNotifyDataHigh : Register<0x17, u8> {};

}  // namespace vey
