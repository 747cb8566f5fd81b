// The var stores that the setup pages declare and the settings in them, as the form compiler lists them.
#pragma once

#include "uefi/ifr.h"
#include "uefi/variables.h"

namespace vey {

struct SetupStore {
  VariableId Variable;
  VarStoreId Id;
  u16 Size;
};

// A setting's question offers the values from Minimum to Maximum; when it has ChoiceCount choices, only those, which
// lie in SetupChoices from FirstChoice on.
struct SetupSetting {
  VarStoreId Store;
  u16 Offset;
  u8 Width;
  u32 Default;
  bool OnSecurityPage;
  u32 Minimum, Maximum;
  u16 FirstChoice, ChoiceCount;
};

#include "forms/setup_stores.inc"

inline bool IsSameVariable(const VariableId& a, const VariableId& b) {
  return a.Vendor == b.Vendor && Text(a.Name) == b.Name;
}

inline bool IsSetupStore(const VariableId& variable) {
  return std::ranges::any_of(SetupStores,
                             [&](const SetupStore& store) { return IsSameVariable(store.Variable, variable); });
}

constexpr bool IsOffered(const SetupSetting& setting, u32 value) {
  if (value < setting.Minimum || value > setting.Maximum) return false;
  const auto choices = std::span(SetupChoices).subspan(setting.FirstChoice, setting.ChoiceCount);
  return choices.empty() || std::ranges::find(choices, value) != choices.end();
}

}  // namespace vey
