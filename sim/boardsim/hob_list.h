// The HOB list that the PEI core hands over, read by the formats of the PI standard with the runner's own definitions:
// what the firmware says of memory is checked against the board, never taken from the firmware's own headers.
#pragma once

#include <cstring>
#include <map>

#include "sim/boardsim/machine.h"

namespace sim {

using Guid = std::array<u8, 16>;

constexpr Guid MakeGuid(u32 first, u16 second, u16 third, std::array<u8, 8> rest) {
  Guid guid{};
  for (unsigned index = 0; index < 4; ++index) guid[index] = first >> 8 * index;
  for (unsigned index = 0; index < 2; ++index) guid[4 + index] = second >> 8 * index;
  for (unsigned index = 0; index < 2; ++index) guid[6 + index] = third >> 8 * index;
  for (unsigned index = 0; index < 8; ++index) guid[8 + index] = rest[index];
  return guid;
}

// Zero past the end.
template <typename T>
T Little(std::span<const u8> bytes, usize offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

struct Range {
  u64 Base, Length;
  u64 End() const { return Base + Length; }
  bool Overlaps(const Range& other) const { return Base < other.End() && other.Base < End(); }
  bool Inside(const Range& other) const { return Base >= other.Base && End() <= other.End(); }
};

enum class ResourceType : u32 { SystemMemory = 0, MemoryReserved = 5 };
inline constexpr u32 S3ResumeBootMode = 0x11;

struct HobList {
  std::string Problem;  // empty when the list could be read to its end
  u32 BootMode = 0;
  std::vector<std::pair<ResourceType, Range>> Resources;
  std::map<Guid, std::vector<std::span<const u8>>> Guided;  // the data after the GUID

  bool Readable() const { return Problem.empty(); }
  // The data of the first HOB with this GUID; empty when there is none.
  std::span<const u8> Find(const Guid& guid) const;
};

HobList ReadHobList(Machine& machine);

// Memory init's summary for DXE: not built on an S3 resume.
struct MemoryInfo {
  struct Dimm {
    u8 Channel, Slot;
    u32 SizeMb;
    u8 Ranks;
    std::string PartNumber;
  };
  u8 Technology;  // 0 DDR4, 1 DDR3L, 2 LPDDR3
  u32 DataRate;   // MT/s
  bool Ecc;
  u32 TotalMb;
  std::vector<Dimm> Present;
};

std::optional<MemoryInfo> ReadMemoryInfo(const HobList& list);

}  // namespace sim
