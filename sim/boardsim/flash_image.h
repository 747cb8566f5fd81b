#pragma once

#include <filesystem>
#include <map>
#include <vector>

#include "base/types.h"

namespace sim {

// A 32-bit PE file that executes in place, and the names of its functions.
struct FlashImage {
  explicit FlashImage(const std::filesystem::path& file);

  bool Contains(u32 address) const { return address - Base < Bytes.size(); }
  std::string FunctionAt(u32 address) const;

  std::vector<u8> Bytes;
  u32 Base;
  u32 Entry;
  std::map<u32, std::string> Symbols;
};

}  // namespace sim
