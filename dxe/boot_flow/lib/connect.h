// Having drivers start devices.
#pragma once

#include "uefi/device_path.h"

namespace vey {

// Starts the devices along the path, and no others. NotFound when its end cannot be reached.
Status ConnectDevicePath(DevicePath path);

Status ConnectRecursively(Handle device);

// Fails only when it cannot even list the devices.
Status ConnectAll();

// Has the USB host controllers look for the device that the first node describes by its class or serial number.
Status ConnectUsbShortForm(DevicePath path);

// Returns the status of the last one.
Status ConnectUsbHostControllers();

}  // namespace vey
