// Typed registers in a block of MMIO, PCI configuration or I/O space.
//
//   struct SleepControl : Register<0x04, u16> {
//     static constexpr Field<12, 10> Type{};
//   };
//   IoBlock{acpiBase}.Update<SleepControl>(SleepControl::Type(7));
#pragma once

#include "base/field.h"
#include "base/hardware.h"

namespace vey {

template <u32 RegisterOffset, BusWord T = u32>
struct Register {
  using Value = T;
  static constexpr u32 Offset = RegisterOffset;
};

// Bits that the silicon asks for, and that have no known names. One with an offset alone rewrites the register.
struct FixedSetting {
  u32 Offset;
  u32 Keep = ~0u;
  u32 Set = 0;
};

enum class AddressSpace { Memory, Io };

template <AddressSpace Space>
struct RegisterBlock {
  u32 Base;

  // The block that starts further on: the registers of one lane, port or capability.
  constexpr RegisterBlock At(u32 offset) const { return {Base + offset}; }

  template <typename R>
  R::Value Read() const {
    return Read<typename R::Value>(R::Offset);
  }

  template <typename R>
  void Write(R::Value value) const {
    Write<typename R::Value>(R::Offset, value);
  }

  // One read and one write; the fields not named keep their value.
  template <typename R>
  void Update(FieldValues<u32> fields) const {
    Write<R>(With(Read<R>(), fields));
  }

  // The forms by offset serve tables of fixed settings.
  template <BusWord T>
  T Read(u32 offset) const {
    return Space == AddressSpace::Io ? IoRead<T>(Base + offset) : MmioRead<T>(Base + offset);
  }

  template <BusWord T>
  void Write(u32 offset, std::type_identity_t<T> value) const {
    Space == AddressSpace::Io ? IoWrite<T>(Base + offset, value) : MmioWrite<T>(Base + offset, value);
  }

  template <BusWord T>
  void AndOr(u32 offset, std::type_identity_t<T> keep, std::type_identity_t<T> set) const {
    Write<T>(offset, (Read<T>(offset) & keep) | set);
  }

  void Apply(FixedSetting setting) const { AndOr<u32>(setting.Offset, setting.Keep, setting.Set); }
};

using MmioBlock = RegisterBlock<AddressSpace::Memory>;
using IoBlock = RegisterBlock<AddressSpace::Io>;

}  // namespace vey
