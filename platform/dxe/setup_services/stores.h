// The var stores and settings of the setup pages, as the form compiler lists them.
#pragma once

#include "uefi/ifr.h"
#include "uefi/variables.h"

namespace vey::platform {

struct SetupStore {
  VariableId Variable;
  VarStoreId Id;
  u16 Size;
};

struct SetupSetting {
  VarStoreId Store;
  u16 Offset;
  u8 Width;
  u32 Default;
  bool OnSecurityPage;
};

#include "forms/setup_stores.inc"

inline bool IsSameVariable(const VariableId& a, const VariableId& b) {
  return a.Vendor == b.Vendor && Text(a.Name) == b.Name;
}

}  // namespace vey::platform
