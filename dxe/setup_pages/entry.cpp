#include "uefi/environment.h"

namespace vey {

extern "C" Status SetupDriverEntry(Handle image, SystemTable* system) {
  EnterImage(image, system);
  return Status::Success;
}

}  // namespace vey
