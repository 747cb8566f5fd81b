// A module that never comes back from its recursion.
#include "uefi/pei_services.h"

extern "C" vey::Status StackEater(void* depth, const vey::PeiServices** services) {
  volatile u8 frame[1000];
  frame[0] = 1;
  if (depth != &frame) StackEater(const_cast<u8*>(frame), services);
  return static_cast<vey::Status>(frame[0]);
}
