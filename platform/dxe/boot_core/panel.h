// A rectangle of text in the middle of the screen: what every dialog is drawn on.
#pragma once

#include "uefi/console.h"
#include "uefi/text.h"
#include "uefi/wide_text.h"

namespace vey::platform {

// The background in the high four bits, the text in the low four.
enum class Colours : u8 { Title = 0x3F, Plain = 0x1F, Highlighted = 0x1E, Selected = 0x70 };

// To be called while the console still has the video mode that it laid its text out for, so that panels can be
// centred on the screen after an application has changed the mode.
void RememberConsoleLayout();

class Panel {
 public:
  // The widest text and the most rows that a panel can hold on this screen.
  static usize MaxColumns();
  static usize MaxRows();

  // It has a title bar, a margin, and this much room. At the end of its life it is wiped off the screen.
  Panel(Text title, usize columns, usize rows);
  Panel(const Panel&) = delete;
  ~Panel();

  usize Rows() const { return rows_; }

  // Replaces a row; what does not fit is cut off.
  void Write(usize row, Text text, Colours colours = Colours::Plain) const;

 private:
  void Paint(usize screenRow, Text text, usize attribute) const;

  TextOutputProtocol::State before_;
  usize columns_, rows_, left_, top_;
};

// The longest start of the text that fits, ending between words where it can.
Text FirstRowOf(Text text, usize columns);

InputKey WaitForKey();

}  // namespace vey::platform
