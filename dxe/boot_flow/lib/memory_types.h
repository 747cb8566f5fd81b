#pragma once

namespace vey {

// Records how many pages of each type this boot needed, so that the next one reserves them in one piece and a
// hibernated system finds the memory map that it left.
void UpdateMemoryTypeInformation();

}  // namespace vey
