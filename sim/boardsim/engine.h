// The two ways to run the reference platform and SiliconInitPei against a board.
#pragma once

#include <filesystem>

#include "platform/pei/settings.h"
#include "sim/board/board.h"

namespace sim {

// Of the 256 KiB of temporary RAM; the stack has the rest.
inline constexpr u32 TemporaryRamSize = 256 * vey::KiB;
inline constexpr u32 HeapSize = 112 * vey::KiB;

class Engine {
 public:
  virtual ~Engine() = default;

  // From the reset vector to the end of PEI. Throws Stopped when the processor does not get there.
  virtual void Run(const vey::platform::Settings& settings) = 0;

  // The most that any run has used, where the engine can tell.
  virtual std::optional<u32> StackBytes() const { return std::nullopt; }

  // What the last run left in temporary RAM.
  const vey::platform::Outcome& Outcome() { return *reinterpret_cast<vey::platform::Outcome*>(Heap()); }
  template <typename T>
  T* Resolve(vey::Pointer32<T> pointer) {
    return pointer.Address != 0 ? reinterpret_cast<T*>(Heap() + (pointer.Address - HeapAddress())) : nullptr;
  }

 protected:
  virtual u8* Heap() = 0;
  virtual u32 HeapAddress() const = 0;
};

// The firmware's sources built for the host. A test may put a module of its own in the place of SiliconInitPei.
std::unique_ptr<Engine> MakeNativeEngine(Board& board, vey::PeimEntryPoint module = nullptr);

// The 32-bit image in a CPU emulator, run in place from read-only flash.
std::unique_ptr<Engine> MakeImageEngine(Board& board, const std::filesystem::path& module = {});

// The build folder that this program is in.
std::filesystem::path BuildFolder();

}  // namespace sim
