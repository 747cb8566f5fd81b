#include "platform/dxe/boot_core/panel.h"

#include "uefi/environment.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

constexpr usize Margin = 2;
constexpr usize FrameRows = 3;  // the title, and an empty row above and below the contents
constexpr usize WidestPanel = 100;

struct ScreenSize {
  usize Columns = 80, Rows = 25;
};

// A character cell of the console's font.
constexpr u32 CellWidth = 8, CellHeight = 19;

struct Resolution {
  u32 Width = 0, Height = 0;
};

// The console lays its text out in the middle of the screen for the video mode that it has when its text mode is set,
// and keeps it there when an application switches to another video mode.
struct ConsoleLayout {
  Resolution LaidOutFor;
};

TextOutputProtocol* Screen() { return System().ConOut; }

ScreenSize SizeOfScreen() {
  ScreenSize size;
  Screen()->QueryMode(Screen(), Screen()->Mode->Mode, &size.Columns, &size.Rows);
  return size;
}

Resolution VideoMode() {
  const auto* graphics = ProtocolOf<GraphicsOutputProtocol>(System().ConsoleOutHandle);
  if (graphics == nullptr || graphics->Mode == nullptr || graphics->Mode->Info == nullptr) return {};
  return {graphics->Mode->Info->HorizontalResolution, graphics->Mode->Info->VerticalResolution};
}

// The first of `length` cells of a line of `cells` that centres them on the screen, as far as the line holds them with
// its last cell free. Twice the distance from the line's start to the middle of the screen avoids rounding twice.
usize FirstCellAround(usize length, usize cells, usize cellPixels, u32 laidOutFor, u32 now) {
  const i64 lineStart = (i64{laidOutFor} - i64(cells * cellPixels)) / 2;
  const i64 toMiddleTwice = laidOutFor == 0 || now == 0 ? i64(cells * cellPixels) : i64{now} - 2 * lineStart;
  const i64 first = (toMiddleTwice - i64(length * cellPixels)) / i64(2 * cellPixels);
  return usize(std::clamp<i64>(first, 0, std::max<i64>(i64(cells) - 1 - i64(length), 0)));
}

void PrintAt(usize column, usize row, const char16_t* text) {
  Screen()->SetCursorPosition(Screen(), column, row);
  Screen()->OutputString(Screen(), text);
}

}  // namespace

Text FirstRowOf(Text text, usize columns) {
  if (ColumnsOf(text) <= columns) return text;
  while (ColumnsOf(text) > columns) text.remove_suffix(1);
  const usize space = text.rfind(u' ');
  return space != Text::npos && space > text.size() / 2 ? Text(text.data(), space + 1) : text;
}

void RememberConsoleLayout() { BootState<ConsoleLayout>().LaidOutFor = VideoMode(); }

// The last column and row stay free: writing there would scroll the screen.
usize Panel::MaxColumns() { return std::min(SizeOfScreen().Columns - 2, WidestPanel) - 2 * Margin; }
usize Panel::MaxRows() { return SizeOfScreen().Rows - 1 - FrameRows; }

Panel::Panel(Text title, usize columns, usize rows)
    : before_(*Screen()->Mode),
      columns_(std::min(std::max(columns, ColumnsOf(title)), MaxColumns())),
      rows_(std::min(rows, MaxRows())),
      left_(0),
      top_(0) {
  const ScreenSize screen = SizeOfScreen();
  const Resolution laidOutFor = BootState<ConsoleLayout>().LaidOutFor, now = VideoMode();
  left_ = FirstCellAround(columns_ + 2 * Margin, screen.Columns, CellWidth, laidOutFor.Width, now.Width);
  top_ = FirstCellAround(rows_ + FrameRows, screen.Rows, CellHeight, laidOutFor.Height, now.Height);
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

// A terminal's driver counts one column for each letter, however wide the terminal draws it, so the row is filled first
// and the text is then put on it in one piece. The consoles know which letters are wide: the text goes without the
// controls that mark them.
void Panel::Paint(usize screenRow, Text text, usize attribute) const {
  std::array<char16_t, WidestPanel + 1> buffer{};
  Screen()->SetAttribute(Screen(), attribute);
  std::fill_n(buffer.begin(), columns_ + 2 * Margin, u' ');
  PrintAt(left_, screenRow, buffer.data());
  if (text.empty()) return;
  buffer.fill(0);
  std::ranges::copy_if(FirstRowOf(text, columns_), buffer.begin(),
                       [](char16_t letter) { return !IsWidthControl(letter); });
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
