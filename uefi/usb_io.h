// One interface of a USB device.
#pragma once

#include "uefi/text.h"

namespace vey {

struct UsbClassCode {
  static constexpr u8 HumanInterface = 3;
  static constexpr u8 MassStorage = 8;
  u8 Class, SubClass, Protocol;
};

struct [[gnu::packed]] UsbDeviceDescriptor {
  u8 Length, Type;
  u16 UsbVersion;
  UsbClassCode Code;  // class 0 leaves it to the interfaces
  u8 MaxPacketSize;
  u16 VendorId, ProductId, DeviceVersion;
  u8 ManufacturerString, ProductString, SerialNumberString;
  u8 Configurations;
};
static_assert(sizeof(UsbDeviceDescriptor) == 18);

struct UsbInterfaceDescriptor {
  u8 Length, Type, Number, AlternateSetting, Endpoints;
  UsbClassCode Code;
  u8 NameString;
};
static_assert(sizeof(UsbInterfaceDescriptor) == 9);

struct UsbIoProtocol {
  static constexpr Guid Id = "2B2F68D6-0CD2-44CF-8E8B-BBA20B1B5B75"_guid;
  UnusedSlot Transfers[6];
  Status (*GetDeviceDescriptor)(UsbIoProtocol* self, UsbDeviceDescriptor* descriptor);
  UnusedSlot GetConfigDescriptor;
  Status (*GetInterfaceDescriptor)(UsbIoProtocol* self, UsbInterfaceDescriptor* descriptor);
  UnusedSlot GetEndpointDescriptor;
  Status (*GetStringDescriptor)(UsbIoProtocol* self, u16 language, u8 index, char16_t** text);
  Status (*GetSupportedLanguages)(UsbIoProtocol* self, u16** languages, u16* sizeInBytes);

  Result<UsbDeviceDescriptor> Device() {
    UsbDeviceDescriptor descriptor{};
    RETURN_IF_ERROR(GetDeviceDescriptor(this, &descriptor));
    return descriptor;
  }

  Result<UsbInterfaceDescriptor> Interface() {
    UsbInterfaceDescriptor descriptor{};
    RETURN_IF_ERROR(GetInterfaceDescriptor(this, &descriptor));
    return descriptor;
  }

  Result<PoolString> String(u16 language, u8 index) {
    char16_t* text = nullptr;
    RETURN_IF_ERROR(GetStringDescriptor(this, language, index, &text));
    return PoolString::Adopt(text);
  }
};

}  // namespace vey
