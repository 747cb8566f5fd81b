#include "platform/dxe/boot_core/panel.h"

namespace vey::platform {
namespace {

constexpr usize Margin = 2;
constexpr usize FrameRows = 3;  // the title, and an empty row above and below the contents
constexpr usize WidestPanel = 100;

struct ScreenSize {
  usize Columns = 80, Rows = 25;
};

TextOutputProtocol* Screen() { return System().ConOut; }

ScreenSize SizeOfScreen() {
  ScreenSize size;
  Screen()->QueryMode(Screen(), Screen()->Mode->Mode, &size.Columns, &size.Rows);
  return size;
}

bool IsWide(char16_t character) {
  constexpr char16_t FirstIdeograph = 0x2E80;
  return character >= FirstIdeograph;
}

void PrintAt(usize column, usize row, const char16_t* text) {
  Screen()->SetCursorPosition(Screen(), column, row);
  Screen()->OutputString(Screen(), text);
}

}  // namespace

usize ColumnsOf(Text text) { return text.size() + std::ranges::count_if(text, IsWide); }

Text FirstRowOf(Text text, usize columns) {
  if (ColumnsOf(text) <= columns) return text;
  while (ColumnsOf(text) > columns) text.remove_suffix(1);
  const usize space = text.rfind(u' ');
  return space != Text::npos && space > text.size() / 2 ? Text(text.data(), space + 1) : text;
}

// The last column and row stay free: writing there would scroll the screen.
usize Panel::MaxColumns() { return std::min(SizeOfScreen().Columns - 2, WidestPanel) - 2 * Margin; }
usize Panel::MaxRows() { return SizeOfScreen().Rows - 1 - FrameRows; }

Panel::Panel(Text title, usize columns, usize rows)
    : before_(*Screen()->Mode),
      columns_(std::min(std::max(columns, ColumnsOf(title)), MaxColumns())),
      rows_(std::min(rows, MaxRows())),
      left_((SizeOfScreen().Columns - columns_) / 2 - Margin),
      top_((SizeOfScreen().Rows - rows_ - FrameRows) / 2) {
  Screen()->EnableCursor(Screen(), false);
  Paint(top_, title, std::to_underlying(Colours::Title));
  for (usize row = 1; row < rows_ + FrameRows; ++row) Paint(top_ + row, u"", std::to_underlying(Colours::Plain));
}

Panel::~Panel() {
  for (usize row = 0; row < rows_ + FrameRows; ++row) Paint(top_ + row, u"", before_.Attribute);
  Screen()->SetCursorPosition(Screen(), before_.CursorColumn, before_.CursorRow);
  Screen()->EnableCursor(Screen(), before_.CursorVisible);
}

void Panel::Write(usize row, Text text, Colours colours) const {
  if (row < rows_) Paint(top_ + FrameRows - 1 + row, text, std::to_underlying(colours));
}

// The console counts one column for each character, however wide it draws it, so the row is filled first and the text
// is then put on it in one piece.
void Panel::Paint(usize screenRow, Text text, usize attribute) const {
  std::array<char16_t, WidestPanel + 1> buffer{};
  Screen()->SetAttribute(Screen(), attribute);
  std::fill_n(buffer.begin(), columns_ + 2 * Margin, u' ');
  PrintAt(left_, screenRow, buffer.data());
  if (text.empty()) return;
  FormatInto(buffer, u"%s", {FirstRowOf(text, columns_)});
  PrintAt(left_ + Margin, screenRow, buffer.data());
}

InputKey WaitForKey() {
  TextInputProtocol* keyboard = System().ConIn;
  InputKey key{};
  for (usize index = 0; IsError(keyboard->ReadKeyStroke(keyboard, &key));)
    Boot().WaitForEvent(1, &keyboard->WaitForKey, &index);
  return key;
}

}  // namespace vey::platform
