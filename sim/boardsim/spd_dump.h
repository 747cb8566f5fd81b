#pragma once

#include <filesystem>

#include "sim/board/description.h"

namespace sim {

// Reads lines of the form "010: 23 11 0c ...". Throws InputError.
std::array<u8, 512> ReadSpdDump(const std::filesystem::path& path);

}  // namespace sim
