// Texts that lie in variables, and texts too long for one line.
#pragma once

#include "uefi/text.h"

namespace vey {

// The text field at the start of a variable's bytes. It ends at its terminator, with the field, or with the bytes.
template <typename Field>
Text LeadingText(ByteView variable) {
  const usize characters = std::min(variable.size(), sizeof(Field)) / sizeof(char16_t);
  return UpToTerminator(std::span(reinterpret_cast<const char16_t*>(variable.data()), characters));
}

// One of `count` nearly equal parts. The first ones are the longer.
constexpr Text EqualPart(Text text, usize count, usize index) {
  const usize length = text.size() / count, longerParts = text.size() % count;
  return text.substr(index * length + std::min(index, longerParts), length + (index < longerParts));
}

}  // namespace vey
