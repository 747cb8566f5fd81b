// Ports and MMIO. The UEFI programs reach them through a protocol, so a platform can stand in for hardware it lacks.
#pragma once

#include <bit>

#include "uefi/services.h"

namespace vey {

// EFI_CPU_IO2_PROTOCOL
struct CpuIoProtocol {
  static constexpr Guid Id = "AD61F191-AE5F-4C0E-B9FA-E869D288C64F"_guid;
  // The width is the logarithm of the size in bytes.
  using Function = Status (*)(CpuIoProtocol* self, u32 width, u64 address, usize count, void* buffer);
  struct Access {
    Function Read;
    Function Write;
  };
  Access Memory;
  Access Io;
};

template <auto Space>
struct CpuIoSpace {
  // Without the protocol nothing answers, and a read gives all ones.
  template <typename T>
  static T Read(u64 address) {
    T value = static_cast<T>(~T{0});
    if (auto* io = FindProtocol<CpuIoProtocol>())
      (io->*Space).Read(io, std::countr_zero(sizeof(T)), address, 1, &value);
    return value;
  }

  template <typename T>
  static void Write(u64 address, std::type_identity_t<T> value) {
    if (auto* io = FindProtocol<CpuIoProtocol>())
      (io->*Space).Write(io, std::countr_zero(sizeof(T)), address, 1, &value);
  }
};

using Ports = CpuIoSpace<&CpuIoProtocol::Io>;
using PhysicalMemory = CpuIoSpace<&CpuIoProtocol::Memory>;

}  // namespace vey
