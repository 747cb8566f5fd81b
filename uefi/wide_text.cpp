#include "uefi/wide_text.h"

#include <algorithm>

#include "text/wide_letters.h"

namespace vey {

bool IsWide(char16_t letter) {
  const auto* range = std::ranges::lower_bound(WideLetterRanges, letter, {}, &WideLetters::Last);
  return range != WideLetterRanges.end() && range->First <= letter;
}

usize ColumnsOf(Text text) {
  usize columns = 0;
  for (const char16_t letter : text) columns += IsWidthControl(letter) ? 0 : IsWide(letter) ? 2 : 1;
  return columns;
}

PoolString PreparedForFormBrowser(Text text) {
  usize length = 0;
  ForEachMarked(text, [&](char16_t) { ++length; });
  const usize spaces = std::ranges::count_if(text, IsWide);
  PoolString prepared = PoolString::Allocate(length + spaces);
  if (!prepared) return prepared;
  char16_t* next = prepared.Get();
  ForEachMarked(text, [&](char16_t letter) { *next++ = letter; });
  std::fill_n(next, spaces, u' ');
  return prepared;
}

}  // namespace vey
