// The primary fabric: which PCI functions exist, where a root port's traffic goes, and how many credits it gets.
#pragma once

#include "pei/silicon_init/pch/root_ports.h"

namespace vey {

inline constexpr SidebandBlock Psf1{0xBA};
inline constexpr SidebandBlock Psf2{0xBB};
inline constexpr SidebandBlock Psf3{0xBC};

// The fabric keeps a block of registers for each function.
struct PsfFunctionControl : Register<0x1C> {
  static constexpr Bit<8> Disabled{};
};
struct PsfFunctionVisibility : Register<0x38> {
  static constexpr Bit<0> Hidden{};
};

inline void PsfDisableFunction(SidebandBlock function, bool disable = true) {
  function.Update<PsfFunctionControl>(PsfFunctionControl::Disabled(disable));
}

inline void PsfHideFunction(SidebandBlock function) {
  function.Update<PsfFunctionVisibility>(PsfFunctionVisibility::Hidden(true));
}

// The number is the PCI function of device 22.
enum class MeFunction : u8 { Heci1, Heci2, Ider, Kt, Heci3 };

void PsfEnableMeFunction(MeFunction function);
void PsfDisableMeFunction(MeFunction function);

void PsfDisableFunctionByIndex(u8 index);  // 0 to 10, on PSF3
void PsfDisableTableDevice(u8 index);      // 0 to 3, on PSF2
void PsfDisableSeriesDevice();
void PsfDisableRootPort(u8 port);

void PsfSetRootPortDestinations();
// InvalidParameter for an unknown split.
Status PsfSetRootPortGrants(u8 controller, LaneSplit split);

}  // namespace vey
