// UCS-2 text.
#pragma once

#include <string_view>

#include "uefi/pool.h"

namespace vey {

using Text = std::u16string_view;

// The text in a field that may lack its terminator.
template <typename Char>
constexpr std::basic_string_view<Char> UpToTerminator(std::span<const Char> field) {
  return {field.data(), static_cast<usize>(std::ranges::find(field, Char{0}) - field.begin())};
}

// Terminated text in pool, or none: what a lookup or an allocation that failed leaves.
template <OnFree Policy>
class BasicPoolString {
 public:
  BasicPoolString() = default;

  static BasicPoolString Adopt(char16_t* text) {
    return BasicPoolString(Characters::Adopt(text, text != nullptr ? Text(text).size() + 1 : 0));
  }

  // Room for this many characters and the terminator, all zero.
  static BasicPoolString Allocate(usize length) {
    return BasicPoolString(Characters::Allocate(length + 1).value_or(Characters{}));
  }

  static BasicPoolString CopyOf(Text text) {
    BasicPoolString copy = Allocate(text.size());
    if (copy) std::ranges::copy(text, copy.Get());
    return copy;
  }

  explicit operator bool() const { return !characters_.empty(); }
  char16_t* Get() const { return characters_.data(); }
  Text View() const { return UpToTerminator<char16_t>(characters_); }
  char16_t* Release() { return characters_.Release(); }

 private:
  using Characters = PoolArray<char16_t, Policy>;
  explicit BasicPoolString(Characters characters) : characters_(std::move(characters)) {}

  Characters characters_;
};

using PoolString = BasicPoolString<OnFree::Keep>;
using SecretString = BasicPoolString<OnFree::Wipe>;

// For a text whose absence can only mean a lack of memory.
inline Result<PoolString> Allocated(PoolString text) {
  if (!text) return Failure(Status::OutOfResources);
  return text;
}

// A number, or text of either width.
struct FormatArgument {
  FormatArgument(std::integral auto number)
      : Magnitude(number < 0 ? 0 - static_cast<u64>(number) : number), Negative(number < 0) {}
  FormatArgument(Text text) : Wide(text) {}
  FormatArgument(const char16_t* text) : Wide(text != nullptr ? text : u"") {}
  FormatArgument(const PoolString& text) : Wide(text.View()) {}
  FormatArgument(std::string_view text) : Narrow(text) {}
  FormatArgument(const char* text) : Narrow(text) {}

  u64 Magnitude = 0;
  bool Negative = false;
  Text Wide;
  std::string_view Narrow;
};

// Writes what fits, terminated, and returns the length of the whole.
usize FormatInto(std::span<char16_t> buffer, Text format, std::initializer_list<FormatArgument> arguments);
PoolString FormatList(Text format, std::initializer_list<FormatArgument> arguments);

// Knows %d, %x (in upper case, as UEFI prints it), %c, %s and %%, with a width and the flags 0 and -.
PoolString Format(Text format, const auto&... arguments) { return FormatList(format, {arguments...}); }

}  // namespace vey
