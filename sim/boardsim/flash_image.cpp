/*
 * Loads a PE image and the function names from its linker map, so that an address in the image can
 * be reported by name. A missing map is no error: the symbol table stays empty and lookups find
 * nothing.
 */
#include "sim/boardsim/flash_image.h"

#include <fstream>
#include <sstream>

#include <cxxabi.h>

#include "base/bytes.h"
#include "sim/boardsim/engine.h"
#include "sim/boardsim/input_error.h"

namespace sim {
namespace {

// A line of the linker's map reads "0001:00000040  name  00000000ffc00260  object".
std::map<u32, std::string> ReadSymbols(const std::filesystem::path& map) {
  std::map<u32, std::string> symbols;
  std::ifstream file(map);
  for (std::string line; std::getline(file, line);) {
    std::string place, name;
    u64 address = 0;
    std::istringstream(line) >> place >> name >> std::hex >> address;
    // Dropping one underscore turns "__Z3Foov" into "_Z3Foov", the form the demangler takes.
    if (place.starts_with("0001:") && name.starts_with('_')) symbols[address] = name.substr(1);
  }
  return symbols;
}

}  // namespace

FlashImage::FlashImage(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  Bytes.assign(std::istreambuf_iterator<char>(stream), {});
  // The word at 0x3C locates the PE signature; its 4 bytes and the 20-byte COFF header precede the
  // optional header.
  const u32 optionalHeader = vey::ReadAt<u32>(Bytes, 0x3C).value_or(0) + 24;
  const auto entry = vey::ReadAt<u32>(Bytes, optionalHeader + 16);
  const auto base = vey::ReadAt<u32>(Bytes, optionalHeader + 28);
  if (!entry || !base) throw InputError(file.string() + ": expected a PE image; `make boardsim` builds it");
  Base = *base;
  Entry = Base + *entry;
  Symbols = ReadSymbols(BuildFolder() / "symbols" / file.filename().replace_extension(".map"));
}

std::string FlashImage::FunctionAt(u32 address) const {
  // With symbols at 0x100 and 0x140, 0x13C belongs to the first and 0x140 to the second.
  const auto after = Symbols.upper_bound(address);
  if (after == Symbols.begin()) return "an unknown function";
  const std::string& mangled = std::prev(after)->second;
  // The demangler allocates with malloc, and returns null for a name that is not mangled.
  const std::unique_ptr<char, decltype(&free)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, nullptr),
                                                    free);
  return name ? name.get() : mangled;
}

std::filesystem::path BuildFolder() {
  // Drops the program's name and its folder: /build/bin/tool gives /build.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

}  // namespace sim
