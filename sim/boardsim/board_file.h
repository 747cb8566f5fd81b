#pragma once

#include <filesystem>

#include "platform/pei/settings.h"
#include "sim/board/description.h"

namespace sim {

// A board, and what its maker tells the firmware about it.
struct BoardFile {
  Description Hardware;
  vey::platform::Settings Settings;
};

// Throws InputError.
BoardFile ReadBoardFile(const std::filesystem::path& path);

}  // namespace sim
