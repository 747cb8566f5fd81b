// A module that keeps a variable in its own image.
#include "uefi/pei_services.h"

namespace {
volatile int calls = 1;
}

extern "C" vey::Status FlashWriter(void*, const vey::PeiServices**) {
  calls = 2;
  return vey::Status::Success;
}
