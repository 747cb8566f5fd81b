// The reference platform's BIOS update. The emulated PC has no flash chip of ours to write.
#include "platform/dxe/platform_text.h"
#include "platform/dxe/report.h"

namespace vey::platform {

extern "C" Status BiosUpdateAppEntry(Handle image, SystemTable* system) {
  EnterImage(image, system);
  Report report;
  report.Add(Say(Says::BiosFromFile).View());
  report.Add(Say(Says::BuildTheFile).View());
  report.Show(Say(Says::BiosUpdate).Get());
  return Status::Success;
}

}  // namespace vey::platform
