// Messages to handlers in system management mode.
#pragma once

#include "uefi/system_table.h"

namespace vey {

// The handler answers in place.
template <typename Request>
struct [[gnu::packed]] SmmMessage {
  Guid Handler = Request::Id;
  usize Length = sizeof(Request);
  Request Data;
};

struct SmmCommunicationProtocol {
  static constexpr Guid Id = "C68ED8E2-9DC6-4CBD-9D94-DB65ACC5C332"_guid;
  Status (*Communicate)(const SmmCommunicationProtocol* self, void* message, usize* size);
};

// A configuration table: the memory outside SMRAM that handlers will touch. The descriptors follow it.
struct SmmRegionTable {
  static constexpr Guid Id = "4E28CA50-D582-44AC-A11F-E3D56526DB34"_guid;
  static constexpr usize PageSize = 4 * KiB;
  u32 Version;
  u32 NumberOfEntries;
  usize DescriptorSize;

  MemoryDescriptor& Entry(usize index) {
    return *reinterpret_cast<MemoryDescriptor*>(reinterpret_cast<u8*>(this + 1) + index * DescriptorSize);
  }
};

}  // namespace vey
