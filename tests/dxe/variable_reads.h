// Holds every variable that the firmware read in a bench against the inventory, so that none is read without a row.
#pragma once

#include <gtest/gtest.h>

#include "dxe/include/variable_inventory.h"
#include "sim/uefi/firmware.h"

namespace vey::test {

// Other drivers' var stores are the test's own.
inline void ExpectEveryReadVariableListed(const sim::VariableStore& variables,
                                          std::span<const VariableId> othersStores = {}) {
  for (const auto& [name, vendor] : variables.Read) {
    const VariableId id{name.c_str(), *ReadAt<Guid>(vendor)};
    EXPECT_NE(FindVariableRow(id, othersStores), nullptr)
        << "read without a row in the inventory: " << std::string(name.begin(), name.end());
  }
}

}  // namespace vey::test
