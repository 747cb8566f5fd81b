// The reference platform's BIOS update. The emulated PC has no flash chip of ours to write.
#include "platform/dxe/report.h"

namespace vey::platform {

extern "C" Status BiosUpdateAppEntry(Handle image, SystemTable* system) {
  EnterImage(image, system);
  Report report;
  report.Add(u"This PC reads its BIOS from Firmware.fv at every start.");
  report.Add(u"To update it, build that file anew.");
  report.Show(u"BIOS Update");
  return Status::Success;
}

}  // namespace vey::platform
