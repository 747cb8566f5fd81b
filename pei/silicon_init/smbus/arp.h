// The address resolution protocol of SMBus 2.0: two operations of Smbus2Ppi. Both are Unsupported unless the policy
// enables ARP.
#pragma once

#include "uefi/pei_ppis.h"

namespace vey {

// Gives an address to every device that answers, or to the one with this UDID. At most eight devices are kept; the call
// that finds the first of them publishes the map as SmbusArpMapHob.
Status SmbusArpDevice(const Smbus2Ppi* self, bool arpAll, SmbusUdid* udid, SmbusAddress* slave);

// The length is in bytes.
Status SmbusGetArpMap(const Smbus2Ppi* self, usize* length, SmbusDeviceMapEntry** map);

}  // namespace vey
