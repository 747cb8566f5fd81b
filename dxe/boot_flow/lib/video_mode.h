// The resolution of the console. Without a graphical console nothing happens.
#pragma once

namespace vey {

// The widest mode, and of those the tallest.
void SetHighestVideoMode();

// 1024 x 768, when the display has it.
void SetMenuVideoMode();

void ClearScreen();

}  // namespace vey
