// BootOrder and DriverOrder, and the options that they list.
#pragma once

#include "dxe/boot_flow/lib/load_option.h"

namespace vey {

inline constexpr VariableId BootOrderVariable{u"BootOrder", GlobalVariableGuid};
inline constexpr VariableId DriverOrderVariable{u"DriverOrder", GlobalVariableGuid};
inline constexpr VariableId BootNextVariable{u"BootNext", GlobalVariableGuid};
inline constexpr VariableId BootCurrentVariable{u"BootCurrent", GlobalVariableGuid};

using BootOptionList = PoolArray<BootLoadOption>;

// Empty when the variable is absent.
Result<PoolArray<u16>> ReadOptionOrder(LoadOptionType type = LoadOptionType::Boot);

// The lowest number that neither the order nor BootNext holds, and that no other option is stored under; `same` may
// be stored over an earlier copy of itself.
Result<u16> GetFreeOptionNumber(LoadOptionType type = LoadOptionType::Boot, const BootLoadOption* same = nullptr);

// AlreadyStarted when the order holds it.
Status AddOptionNumberToOrder(u16 number, LoadOptionType type = LoadOptionType::Boot);

// A boot option leaves the maker's UEFI list too. Its variable stays.
Status DeleteFromOrder(u16 number, LoadOptionType type = LoadOptionType::Boot);

// The same for a number that may be out of range: InvalidParameter from 0x10000 on.
Status DeleteLoadOptionFromOrder(usize number, LoadOptionType type);

// Gives the option a number if it has none, and stores it at the end of its order.
Status AddLoadOptionVariable(BootLoadOption& option);

// The option of BootNext, then those of BootOrder. A number whose variable is absent or malformed leaves BootOrder.
BootOptionList GetBootOptions();

// The same, for a caller who would draw wrong conclusions from a list with a gap.
Result<BootOptionList> GetAllBootOptions();

enum class CompareAttributes : bool { No, Yes };

// The first option with the key's type, description, path and optional data, or null.
BootLoadOption* FindLoadOption(const BootLoadOption& key, const BootOptionList& options, CompareAttributes attributes);

// The number that an equal option is stored under.
std::optional<u16> FindBootOptionNumber(const BootLoadOption& option);

inline void RemoveOptionAt(BootOptionList& options, const BootLoadOption* option) {
  options.Erase(option - options.begin());
}

}  // namespace vey
