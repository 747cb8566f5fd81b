#pragma once

#include <cstddef>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using usize = std::size_t;  // UINTN

namespace vey {

inline constexpr u32 KiB = 1u << 10;
inline constexpr u32 MiB = 1u << 20;
inline constexpr u64 GiB = 1u << 30;

// Records that hold pointers have their published layout in the 32-bit build only.
inline constexpr bool Is32Bit = sizeof(void*) == 4;

// A pointer that a format keeps in 32 bits.
template <typename T>
struct [[gnu::packed]] Pointer32 {
  u32 Address;

  static Pointer32 To(T* object) { return {static_cast<u32>(reinterpret_cast<usize>(object))}; }
  T* Get() const { return reinterpret_cast<T*>(usize{Address}); }
};

// Four characters as they read in a memory dump.
consteval u32 Signature32(const char (&text)[5]) { return text[0] | text[1] << 8 | text[2] << 16 | text[3] << 24; }

template <typename T>
constexpr T DivideRoundingUp(T value, auto divisor) {
  return (value + divisor - 1) / divisor;
}

template <typename T>
constexpr T AlignDown(T value, auto alignment) {
  return value - value % alignment;
}

template <typename T>
constexpr T AlignUp(T value, auto alignment) {
  return DivideRoundingUp(value, alignment) * alignment;
}

}  // namespace vey
