/*
 * Stores a block of dwords and applies each one's traits and hooks to bus cycles. Access splits a
 * cycle into one or two dword operations: a read runs the hooks before it takes the value, a write
 * stores first and then runs them. Devices go around all of this with operator[], which also keeps
 * hooks from setting each other off.
 */
#include "sim/board/register_file.h"

namespace sim {

RegisterFile::Behaviour& RegisterFile::BehaviourOf(u32 offset) {
  // The map never moves its elements, so these pointers stay good as more registers are defined.
  return *(behaviours_.at(offset / 4) = &defined_[offset / 4]);
}

void RegisterFile::Define(u32 offset, Traits traits) {
  // Assigns only the Traits part, so hooks added earlier survive. The register's current value is
  // replaced by the default.
  static_cast<Traits&>(BehaviourOf(offset)) = traits;
  (*this)[offset] = traits.Default;
}

u32 RegisterFile::ReadDword(u32 index) {
  if (index >= values_.size()) return ~0u;
  if (const Behaviour* behaviour = behaviours_[index]) {
    for (const ReadHook& hook : behaviour->ReadHooks) hook();
  }
  return values_[index];
}

void RegisterFile::WriteDword(u32 index, u32 bits, u32 mask) {
  if (index >= values_.size()) return;
  const Behaviour* behaviour = behaviours_[index];
  const u32 old = values_[index];
  const u32 clearOnOne = behaviour != nullptr ? behaviour->ClearOnOne : 0;
  const u32 stored = mask & ~clearOnOne & ~(behaviour != nullptr ? behaviour->ReadOnly : 0);
  // With ClearOnOne 0xFFFF, writing 0x8000 over 0x8001 leaves 0x0001.
  values_[index] = ((old & ~stored) | (bits & stored)) & ~(bits & clearOnOne);
  if (behaviour == nullptr) return;
  for (const WriteHook& hook : behaviour->WriteHooks) hook({old, bits, mask});
}

void RegisterFile::Access(Cycle& cycle, u32 offset) {
  const u32 index = offset / 4;
  const unsigned shift = offset % 4 * 8;
  // Four bytes at offset 2 give the mask 0xFFFFFFFF0000: the upper half of this dword and the
  // lower half of the next.
  const u64 mask = ((u64{1} << cycle.Size * 8) - 1) << shift;
  const bool straddles = mask >> 32 != 0;
  if (cycle.Write) {
    const u64 bits = cycle.Value << shift & mask;
    WriteDword(index, static_cast<u32>(bits), static_cast<u32>(mask));
    if (straddles) WriteDword(index + 1, bits >> 32, mask >> 32);
  } else {
    u64 bits = ReadDword(index);
    if (straddles) bits |= u64{ReadDword(index + 1)} << 32;
    cycle.Value = (bits & mask) >> shift;
  }
}

bool RegisterFile::Decode(Cycle& cycle, Space space, u32 base) {
  if (!cycle.Hits(space, base, values_.size() * 4)) return false;
  Access(cycle, cycle.Address - base);
  return true;
}

void RegisterFile::Reset(ResetKind kind) {
  for (usize index = 0; index < values_.size(); ++index) {
    const Traits traits = behaviours_[index] != nullptr ? Traits(*behaviours_[index]) : Traits{};
    // Sticky bits hold on only if this reset is no harsher than Survives. No hooks run here.
    const u32 kept = kind <= traits.Survives ? traits.Sticky : 0;
    values_[index] = (values_[index] & kept) | (traits.Default & ~kept);
  }
}

}  // namespace sim
