// UEFI variables. The operating system can write many of them: their bytes are untrusted.
#pragma once

#include "uefi/pool.h"

namespace vey {

inline constexpr Guid GlobalVariableGuid = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"_guid;

namespace VariableAttribute {
inline constexpr u32 NonVolatile = 1;
inline constexpr u32 BootService = 2;
inline constexpr u32 Runtime = 4;
inline constexpr u32 FirmwareOnly = NonVolatile | BootService;  // an operating system cannot make or touch these
inline constexpr u32 UntilReset = BootService | Runtime;
inline constexpr u32 All = NonVolatile | BootService | Runtime;
}  // namespace VariableAttribute

struct VariableId {
  const char16_t* Name;
  Guid Vendor;
};

inline constexpr VariableId PlatformLangVariable{u"PlatformLang", GlobalVariableGuid};

struct Variable {
  PoolBytes Data;
  u32 Attributes;
};

Result<Variable> ReadVariable(const VariableId& id);
bool VariableExists(const VariableId& id);

// The T at its start. A variable that is too short gives BadBufferSize.
template <PlainData T>
Result<T> ReadVariableAs(const VariableId& id = T::Variable) {
  const auto variable = ReadVariable(id);
  RETURN_IF_ERROR(variable);
  const auto value = ReadAt<T>(variable->Data);
  if (!value) return Failure(Status::BadBufferSize);
  return *value;
}

// The operating system reaches only variables with run-time access, and what it writes lasts into the next boot only
// when it is non-volatile.
constexpr bool CouldBeFromOperatingSystem(u32 attributes) {
  constexpr u32 Plantable = VariableAttribute::NonVolatile | VariableAttribute::Runtime;
  return (attributes & Plantable) == Plantable;
}

// For a setting that the operating system must not decide (one that, when off, lets something through without the
// administrator, or, when on, shuts the owner out): a copy that it could have written gives SecurityViolation, so that
// the reader takes the careful side.
template <PlainData T>
Result<T> ReadOwnerVariableAs(const VariableId& id = T::Variable) {
  const auto variable = ReadVariable(id);
  RETURN_IF_ERROR(variable);
  if (CouldBeFromOperatingSystem(variable->Attributes)) return Failure(Status::SecurityViolation);
  const auto value = ReadAt<T>(variable->Data);
  if (!value) return Failure(Status::BadBufferSize);
  return *value;
}

inline Status WriteVariable(const VariableId& id, u32 attributes, ByteView data) {
  return Runtime().SetVariable(id.Name, &id.Vendor, attributes, data.size(), data.data());
}

// Whatever its attributes are.
inline Status DeleteVariable(const VariableId& id) { return WriteVariable(id, 0, {}); }

}  // namespace vey
