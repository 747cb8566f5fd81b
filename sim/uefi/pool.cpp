#include <cstdlib>

#include "sim/uefi/firmware.h"

namespace sim {

using vey::Status;

Status Pool::Allocate(usize size, void** buffer) {
  constexpr usize Largest = 64 * vey::MiB;
  constexpr u8 Junk = 0xAF;
  if (Failure.Strikes() || size > Largest) return Status::OutOfResources;
  *buffer = std::malloc(size);
  std::fill_n(static_cast<u8*>(*buffer), size, Junk);
  blocks_[*buffer] = size;
  return Status::Success;
}

Status Pool::Free(void* buffer) {
  const auto block = blocks_.find(buffer);
  if (block == blocks_.end()) std::abort();
  if (OnFree) OnFree({static_cast<u8*>(buffer), block->second});
  blocks_.erase(block);
  std::free(buffer);
  return Status::Success;
}

void Pool::FreeAll() {
  for (const auto& [buffer, size] : blocks_) std::free(buffer);
  blocks_.clear();
}

}  // namespace sim
