// What the core gave this image at its entry.
#pragma once

#include <new>

#include "uefi/system_table.h"

namespace vey {

struct Environment {
  Handle Image;
  SystemTable* System;
};
inline constinit Environment ThisImage{};

// The first thing that every entry point does.
inline void EnterImage(Handle image, SystemTable* system) { ThisImage = {image, system}; }

inline SystemTable& System() { return *ThisImage.System; }
inline BootServices& Boot() { return *System().Boot; }
inline RuntimeServices& Runtime() { return *System().Runtime; }

// The one T of this image: made at its first use in a boot, and never destroyed. Images run no global constructors, so
// all that a module remembers lives in such a record.
template <typename T>
T& BootState() {
  alignas(T) static u8 storage[sizeof(T)];
  static const SystemTable* madeUnder;
  if (madeUnder != ThisImage.System) {
    madeUnder = ThisImage.System;
    new (storage) T{};
  }
  return *std::launder(reinterpret_cast<T*>(storage));
}

}  // namespace vey
