#include "dxe/setup_pages/config_header.h"

namespace vey {
namespace {

constexpr usize DigitsPerByte = 2;
constexpr usize GuidStart = Text(u"GUID=").size();
constexpr usize GuidEnd = GuidStart + sizeof(Guid) * DigitsPerByte;
constexpr usize NameStart = GuidEnd + Text(u"&NAME=").size();

std::optional<u8> HexDigit(char16_t character) {
  if (character >= u'0' && character <= u'9') return character - u'0';
  if (character >= u'A' && character <= u'F') return character - u'A' + 10;
  if (character >= u'a' && character <= u'f') return character - u'a' + 10;
  return std::nullopt;
}

// Takes the digits of one T off the front, the most significant first.
template <typename T>
std::optional<T> TakeHex(Text& digits) {
  T value = 0;
  for (usize taken = 0; taken < sizeof(T) * DigitsPerByte; ++taken, digits.remove_prefix(1)) {
    const auto digit = digits.empty() ? std::nullopt : HexDigit(digits.front());
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
  }
  return value;
}

// False unless the digits fill all the bytes.
bool HexToBytes(Text digits, MutableBytes bytes) {
  for (u8& byte : bytes) {
    const auto value = TakeHex<u8>(digits);
    if (!value) return false;
    byte = *value;
  }
  return true;
}

// The name ends with the last whole character.
PoolString DecodeConfigName(Text digits) {
  PoolString name = PoolString::Allocate(digits.size() / (sizeof(char16_t) * DigitsPerByte));
  if (!name) return name;
  for (char16_t* next = name.Get(); const auto character = TakeHex<char16_t>(digits);) *next++ = *character;
  return name;
}

}  // namespace

Result<ConfigHeader> ParseConfigHeader(Text configuration) {
  const usize nameEnd = configuration.find(u'&', NameStart);
  ConfigHeader header;
  if (nameEnd == Text::npos || configuration[GuidEnd] != u'&' ||
      !HexToBytes(configuration.substr(GuidStart), MutableBytesOf(header.Vendor))) {
    return Failure(Status::InvalidParameter);
  }
  header.Name = DecodeConfigName(configuration.substr(NameStart, nameEnd - NameStart));
  if (!header.Name) return Failure(Status::InvalidParameter);
  return header;
}

}  // namespace vey
