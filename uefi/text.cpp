#include "uefi/text.h"

namespace vey {
namespace {

class Output {
 public:
  explicit Output(std::span<char16_t> buffer) : buffer_(buffer) {}

  void Put(char16_t character, usize count = 1) {
    for (; count > 0; --count, ++length_) {
      if (length_ < buffer_.size()) buffer_[length_] = character;
    }
  }

  usize Finish() {
    if (!buffer_.empty()) buffer_[std::min(length_, buffer_.size() - 1)] = 0;
    return length_;
  }

  usize Length() const { return length_; }

 private:
  std::span<char16_t> buffer_;
  usize length_ = 0;
};

void PutDigits(Output& output, u64 value, u32 radix) {
  if (value >= radix) PutDigits(output, value / radix, radix);
  output.Put("0123456789ABCDEF"[value % radix]);
}

void PutArgument(Output& output, char16_t kind, const FormatArgument& argument) {
  if (kind == u's') {
    for (const char16_t character : argument.Wide) output.Put(character);
    for (const char character : argument.Narrow) output.Put(static_cast<u8>(character));
  } else if (kind == u'c') {
    output.Put(argument.Magnitude);
  } else {
    output.Put(u'-', argument.Negative);
    PutDigits(output, argument.Magnitude, kind == u'x' || kind == u'X' ? 16 : 10);
  }
}

}  // namespace

usize FormatInto(std::span<char16_t> buffer, Text format, std::initializer_list<FormatArgument> arguments) {
  const auto skip = [&](char16_t character) {
    const bool found = format.starts_with(character);
    format.remove_prefix(found);
    return found;
  };
  Output output(buffer);
  for (const FormatArgument* next = arguments.begin(); !format.empty(); format.remove_prefix(1)) {
    if (!skip(u'%') || format.starts_with(u'%')) {
      output.Put(format.front());
      continue;
    }
    const bool padAfter = skip(u'-');
    const char16_t padding = skip(u'0') ? u'0' : u' ';
    usize width = 0;
    for (; !format.empty() && format.front() >= u'0' && format.front() <= u'9'; format.remove_prefix(1)) {
      width = width * 10 + format.front() - u'0';
    }
    if (format.empty() || next == arguments.end()) break;

    Output measure({});
    PutArgument(measure, format.front(), *next);
    const usize gap = width - std::min(width, measure.Length());
    output.Put(padding, padAfter ? 0 : gap);
    PutArgument(output, format.front(), *next++);
    output.Put(u' ', padAfter ? gap : 0);
  }
  return output.Finish();
}

PoolString FormatList(Text format, std::initializer_list<FormatArgument> arguments) {
  const usize length = FormatInto({}, format, arguments);
  PoolString text = PoolString::Allocate(length);
  if (text) FormatInto({text.Get(), length + 1}, format, arguments);
  return text;
}

}  // namespace vey
