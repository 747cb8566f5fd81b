// The variables that name the consoles, and AMT's say in them.
#pragma once

#include "uefi/device_path.h"

namespace vey {

enum class Console { In, Out, Error, InDevices, OutDevices, ErrorDevices };

struct ConsoleChange {
  std::optional<DevicePath> Add, Remove;
};

Status UpdateConsoleVariable(Console console, const ConsoleChange& change);

// Applies or lifts AMT's keyboard lock, then adds or removes its serial-over-LAN terminal.
void SetupSolConsole(Event event, void* context);

// A remote terminal has 80 x 24 characters.
void SetSolTextMode();

}  // namespace vey
