/*
 * Parses a text hex dump of a module's SPD into a fixed 512-byte array, and rejects malformed
 * input with the file and line where it stopped.
 */
#include "sim/boardsim/spd_dump.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include <fmt/core.h>

#include "sim/boardsim/input_error.h"

namespace sim {
namespace {

constexpr usize ShortestDump = 128;

// The whole text has to be hex digits: "0x1f" stops at the x and gives nothing, as do an empty
// text and a value over 32 bits.
std::optional<u32> ParseHex(std::string_view text) {
  u32 value = 0;
  const auto [end, error] = std::from_chars(text.begin(), text.end(), value, 16);
  return error == std::errc{} && end == text.end() ? std::optional(value) : std::nullopt;
}

}  // namespace

std::array<u8, 512> ReadSpdDump(const std::filesystem::path& path) {
  // A device such as /dev/zero would be read without end.
  std::ifstream file(path);
  if (!file || !std::filesystem::is_regular_file(path)) throw InputError(path.string() + ": cannot be read");

  std::array<u8, 512> spd{};
  usize size = 0;
  unsigned lineNumber = 0;
  const auto expected = [&](std::string_view what) {
    return InputError(fmt::format("{}:{}: expected {}", path.string(), lineNumber, what));
  };
  for (std::string line; std::getline(file, line);) {
    ++lineNumber;
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word.starts_with('#')) continue;
    // The offset must equal the number of bytes read so far, which catches lost or repeated lines:
    // after 16 bytes only "010:" or an equal value passes.
    if (!word.ends_with(':') || ParseHex(word.substr(0, word.size() - 1)) != size) {
      throw expected(fmt::format("the offset \"{:03x}:\"", size));
    }
    while (words >> word) {
      const auto byte = ParseHex(word);
      if (word.size() != 2 || !byte) throw expected("bytes of two hex digits");
      // Checked before the store, so a 513th byte never gets written.
      if (size == spd.size()) throw expected("at most 512 bytes");
      spd[size++] = *byte;
    }
  }
  // Shorter dumps than 512 bytes are fine from 128 on; the rest stays zero.
  if (size < ShortestDump) throw expected("at least 128 bytes");
  return spd;
}

}  // namespace sim
