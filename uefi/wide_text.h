// Letters that a text screen draws two columns wide, and the controls of the string format that mark them.
#pragma once

#include "uefi/text.h"

namespace vey {

// The letters after NarrowText take one column each, those after WideText two; a string begins narrow.
inline constexpr char16_t NarrowText = 0xFFF0, WideText = 0xFFF1;

constexpr bool IsWidthControl(char16_t letter) { return letter == NarrowText || letter == WideText; }

// By Unicode's East Asian Width: the wide and fullwidth letters.
bool IsWide(char16_t letter);

// Each wide letter two, a control none.
usize ColumnsOf(Text text);

// Calls put with each letter, the controls of the text left out, and with a control before and after each run of wide
// letters, so that a text that follows this one begins narrow.
void ForEachMarked(Text text, auto&& put) {
  bool wide = false;
  for (const char16_t letter : text) {
    if (IsWidthControl(letter)) continue;
    if (IsWide(letter) != wide) {
      wide = !wide;
      put(wide ? WideText : NarrowText);
    }
    put(letter);
  }
  if (wide) put(NarrowText);
}

// As the strings of the setup pages are made (by compile_strings.py): the wide letters marked, for the form browser to
// lay the page out by, and a space after the text for each wide letter, where the browser fills a highlighted line.
PoolString PreparedForFormBrowser(Text text);

}  // namespace vey
