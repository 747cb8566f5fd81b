// Bytes that came from outside: a variable, a disk, a device, another driver. Nothing here can leave the view.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <type_traits>

#include "base/types.h"

namespace vey {

using ByteView = std::span<const u8>;
using MutableBytes = std::span<u8>;

template <typename T>
concept PlainData = std::is_trivially_copyable_v<T>;

template <PlainData T>
ByteView BytesOf(const T& object) {
  return {reinterpret_cast<const u8*>(&object), sizeof(T)};
}

template <PlainData T>
MutableBytes MutableBytesOf(T& object) {
  return {reinterpret_cast<u8*>(&object), sizeof(T)};
}

// The bytes of the elements of a span, array or string view.
ByteView ElementBytes(const auto& elements) {
  return {reinterpret_cast<const u8*>(elements.data()), elements.size() * sizeof(*elements.data())};
}

constexpr std::optional<ByteView> Slice(ByteView bytes, usize offset, usize size) {
  if (offset > bytes.size() || size > bytes.size() - offset) return std::nullopt;
  return bytes.subspan(offset, size);
}

// A copy of the T at this offset, when it lies wholly inside.
template <PlainData T>
std::optional<T> ReadAt(ByteView bytes, usize offset = 0) {
  const auto source = Slice(bytes, offset, sizeof(T));
  if (!source) return std::nullopt;
  T value;
  __builtin_memcpy(&value, source->data(), sizeof(T));
  return value;
}

// The first four bytes, least significant first; those that are missing count as 0.
inline u32 LeadingDword(ByteView bytes) {
  u32 dword = 0;
  std::ranges::copy(bytes.first(std::min(bytes.size(), sizeof(dword))), MutableBytesOf(dword).begin());
  return dword;
}

// Takes items off the front of a view. A read that does not fit takes nothing.
class ByteReader {
 public:
  constexpr explicit ByteReader(ByteView bytes) : rest_(bytes) {}

  constexpr std::optional<ByteView> Take(usize size) {
    const auto taken = Slice(rest_, 0, size);
    if (taken) rest_ = rest_.subspan(size);
    return taken;
  }

  template <PlainData T>
  std::optional<T> Read() {
    const auto taken = Take(sizeof(T));
    return taken ? ReadAt<T>(*taken) : std::nullopt;
  }

  constexpr ByteView Rest() const { return rest_; }

 private:
  ByteView rest_;
};

// Fills a buffer from the front. What does not fit is dropped, and remembered.
class ByteWriter {
 public:
  constexpr explicit ByteWriter(MutableBytes buffer) : rest_(buffer) {}

  constexpr void Append(ByteView bytes) {
    overflowed_ |= bytes.size() > rest_.size();
    if (overflowed_) return;
    std::ranges::copy(bytes, rest_.begin());
    rest_ = rest_.subspan(bytes.size());
  }

  void Write(const PlainData auto& value) { Append(BytesOf(value)); }
  constexpr bool Overflowed() const { return overflowed_; }

 private:
  MutableBytes rest_;
  bool overflowed_ = false;
};

// Zeroes a secret, even when nothing reads it afterwards.
inline void Wipe(MutableBytes bytes) {
  for (volatile u8& byte : bytes) byte = 0;
}

// A local that holds a secret and is wiped on every way out of its scope.
template <PlainData T>
class Secret {
 public:
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { Wipe(MutableBytesOf(value_)); }

  T& operator*() { return value_; }
  T* operator->() { return &value_; }

 private:
  T value_{};
};

}  // namespace vey
