// Ways to declare the layout of a setup variable. In the layouts a switch is one byte, 0 or 1.
#pragma once

#include "dxe/include/guids.h"
#include "uefi/variables.h"

namespace vey {

template <usize Size>
struct VariableName {
  consteval VariableName(const char16_t (&text)[Size]) { std::ranges::copy(text, Characters); }
  char16_t Characters[Size];
};

// struct TpmOptions : SetupVariable<u"TpmOptions"> { fields... };
template <VariableName Name, Guid Vendor = VeyVariableGuid>
struct SetupVariable {
  static constexpr VariableId Variable{Name.Characters, Vendor};
};

// A variable that holds a single setting.
template <VariableName Name, typename T = u8>
struct SingleValue : SetupVariable<Name> {
  T Value;
};

// A variable whose bytes only another driver understands.
template <VariableName Name, usize Size, Guid Vendor = VeyVariableGuid>
struct OpaqueVariable : SetupVariable<Name, Vendor> {
  std::array<u8, Size> Bytes;
};

}  // namespace vey
