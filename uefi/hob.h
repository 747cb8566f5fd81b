// Hand-off blocks: the list that PEI builds and DXE reads.
#pragma once

#include <optional>

#include "base/bytes.h"
#include "uefi/common.h"

namespace vey {

enum class HobType : u16 {
  Handoff = 1,
  MemoryAllocation = 2,
  ResourceDescriptor = 3,
  GuidExtension = 4,
  MemoryPool = 7,
  EndOfList = 0xFFFF,
};

struct HobHeader {
  HobType Type;
  u16 Length;  // with the header; a multiple of 8
  u32 Reserved;

  HobHeader* Next() { return reinterpret_cast<HobHeader*>(reinterpret_cast<u8*>(this) + Length); }
};

struct HandoffHob {
  HobHeader Header;
  u32 Version;
  PiBootMode BootMode;
  u64 MemoryTop, MemoryBottom, FreeMemoryTop, FreeMemoryBottom, EndOfHobList;
};
static_assert(sizeof(HandoffHob) == 56);

struct MemoryAllocationHob {
  HobHeader Header;
  Guid Name;
  u64 Base;
  u64 Length;
  MemoryType Type;
  u32 Reserved;
};
static_assert(sizeof(MemoryAllocationHob) == 48);

enum class ResourceType : u32 { SystemMemory = 0, MemoryMappedIo = 1, MemoryReserved = 5 };

namespace ResourceAttribute {
inline constexpr u32 Present = 0x1;
inline constexpr u32 Initialized = 0x2;
inline constexpr u32 Tested = 0x4;
inline constexpr u32 Uncacheable = 0x400;
inline constexpr u32 WriteCombineable = 0x800;
inline constexpr u32 WriteThroughCacheable = 0x1000;
inline constexpr u32 WriteBackCacheable = 0x2000;
}  // namespace ResourceAttribute

struct ResourceDescriptorHob {
  HobHeader Header;
  Guid Owner;
  ResourceType Type;
  u32 Attributes;
  u64 Base;
  u64 Length;
};
static_assert(sizeof(ResourceDescriptorHob) == 48);

struct GuidHob {
  HobHeader Header;
  Guid Name;

  MutableBytes Data() { return {reinterpret_cast<u8*>(this + 1), Header.Length - sizeof(GuidHob)}; }
};
static_assert(sizeof(GuidHob) == 24);

// The first GUID HOB of this name at or after `hob`, or null.
inline GuidHob* FindGuidHob(HobHeader* hob, const Guid& name) {
  for (; hob != nullptr && hob->Type != HobType::EndOfList && hob->Length >= sizeof(HobHeader); hob = hob->Next()) {
    if (hob->Type != HobType::GuidExtension || hob->Length < sizeof(GuidHob)) continue;
    if (auto* named = reinterpret_cast<GuidHob*>(hob); named->Name == name) return named;
  }
  return nullptr;
}

// The data of the first HOB named T::Id; null when there is none or it is too short.
template <typename T>
T* FindHobData(HobHeader* list) {
  GuidHob* hob = FindGuidHob(list, T::Id);
  return hob != nullptr && hob->Data().size() >= sizeof(T) ? reinterpret_cast<T*>(hob->Data().data()) : nullptr;
}

// An entry of the HOB, and of the variable, that says how many pages of each type the last boot used.
struct MemoryTypeInformation {
  static constexpr Guid Id = "4C19049F-4137-4DD3-9C10-8B97A83FFDFA"_guid;
  MemoryType Type;  // Count ends the list
  u32 Pages;
};

}  // namespace vey
