#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "sim/board/bus.h"

namespace sim {

// A block of 32-bit registers. Each is plain storage that resets to 0 until a device says more about it.
// Offsets are those of whole dwords; a narrower bus cycle acts on its part of one.
class RegisterFile {
 public:
  struct Traits {
    u32 Default = 0;
    u32 ReadOnly = 0;
    u32 ClearOnOne = 0;
    u32 Sticky = 0;                        // bits that keep their value over a reset ...
    ResetKind Survives = ResetKind::Cold;  // ... of this kind, or a milder one
  };

  // What a cycle put on the bus: Bits under Mask. The register already holds the outcome.
  struct Written {
    u32 Old;
    u32 Bits;
    u32 Mask;
  };

  using ReadHook = std::function<void()>;  // runs first, and may update the register
  using WriteHook = std::function<void(Written)>;

  explicit RegisterFile(u32 size) : values_(size / 4), behaviours_(size / 4) {}

  void Define(u32 offset, Traits traits);
  void OnRead(u32 offset, ReadHook hook) { BehaviourOf(offset).ReadHooks.push_back(std::move(hook)); }
  void OnWrite(u32 offset, WriteHook hook) { BehaviourOf(offset).WriteHooks.push_back(std::move(hook)); }

  // The device's own view: no traits, no hooks.
  u32& operator[](u32 offset) { return values_[offset / 4]; }
  u32 operator[](u32 offset) const { return values_[offset / 4]; }
  void SetBit(u32 offset, unsigned bit, bool set) {
    (*this)[offset] = ((*this)[offset] & ~(1u << bit)) | u32{set} << bit;
  }

  // The bus's view.
  void Access(Cycle& cycle, u32 offset);
  // Takes the cycle when it falls into this block, placed at `base`.
  bool Decode(Cycle& cycle, Space space, u32 base);

  void Reset(ResetKind kind);

 private:
  struct Behaviour : Traits {
    std::vector<ReadHook> ReadHooks;
    std::vector<WriteHook> WriteHooks;
  };

  Behaviour& BehaviourOf(u32 offset);
  u32 ReadDword(u32 index);
  void WriteDword(u32 index, u32 bits, u32 mask);

  std::vector<u32> values_;
  std::vector<Behaviour*> behaviours_;
  std::unordered_map<u32, Behaviour> defined_;
};

}  // namespace sim
