#pragma once

namespace vey {

// Opens the controller's BAR and installs SpiFlashPpi, unless there is no pool for it.
void InstallSpiFlashPpi();

}  // namespace vey
