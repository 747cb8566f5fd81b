// A remote console's drives appear as USB devices on a port of their own.
#pragma once

#include "uefi/usb_io.h"

namespace vey {

// Whether the device may be used.
bool UsbDeviceFilterCallback(void* device, const UsbInterfaceDescriptor* interface, void* context, u8 port);

// A redirected boot runs without Secure Boot unless AMT asks to keep it, and the next plain boot switches it on again.
// Each change resets the system.
void SetUsbRedirectionSecureBoot();

// The second half alone, for a boot in which AMT never appears.
void RestoreSuspendedSecureBoot();

}  // namespace vey
