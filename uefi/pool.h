// Pool memory lives in an owner that frees it.
#pragma once

#include <memory>
#include <utility>

#include "base/bytes.h"
#include "uefi/environment.h"

namespace vey {

template <typename T>
Status FreeAndNull(T*& buffer) {
  if (buffer == nullptr) return Status::Success;
  return Boot().FreePool(const_cast<std::remove_const_t<T>*>(std::exchange(buffer, nullptr)));
}

inline Status AllocateZeroIfNull(void*& buffer, usize size) {
  if (buffer != nullptr || size == 0) return Status::InvalidParameter;
  if (IsError(Boot().AllocatePool(MemoryType::BootServicesData, size, &buffer))) {
    buffer = nullptr;
    return Status::OutOfResources;
  }
  __builtin_memset(buffer, 0, size);
  return Status::Success;
}

// A zeroed record that lives for the whole boot, such as a protocol interface; null without memory.
template <typename T>
T* AllocateRecord() {
  void* buffer = nullptr;
  return IsError(AllocateZeroIfNull(buffer, sizeof(T))) ? nullptr : new (buffer) T{};
}

enum class OnFree { Keep, Wipe };

template <typename T, OnFree Policy = OnFree::Keep>
class PoolArray {
 public:
  PoolArray() = default;
  PoolArray(PoolArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  PoolArray& operator=(PoolArray other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~PoolArray() {
    Shrink(0);
    FreeAndNull(data_);
  }

  // Takes over a buffer that a service has allocated for its caller.
  static PoolArray Adopt(T* data, usize size) { return PoolArray(data, data != nullptr ? size : 0); }

  static Result<PoolArray> Allocate(usize size) {
    void* buffer = nullptr;
    if (size > ~usize{0} / sizeof(T)) return Failure(Status::OutOfResources);
    if (size != 0) RETURN_IF_ERROR(AllocateZeroIfNull(buffer, size * sizeof(T)));
    std::uninitialized_default_construct_n(static_cast<T*>(buffer), size);
    return PoolArray(static_cast<T*>(buffer), size);
  }

  static Result<PoolArray> CopyOf(std::span<const T> source) {
    auto copy = Allocate(source.size());
    if (copy) std::ranges::copy(source, copy->data_);
    return copy;
  }

  // Moves every element to a larger buffer: the lists here are short.
  Status Append(T element) {
    auto grown = Allocate(size_ + 1);
    RETURN_IF_ERROR(grown);
    *std::move(begin(), end(), grown->data_) = std::move(element);
    *this = std::move(*grown);
    return Status::Success;
  }

  void Erase(usize index) {
    std::move(begin() + index + 1, end(), begin() + index);
    Shrink(size_ - 1);
  }

  void EraseIf(auto selects) { Shrink(std::remove_if(begin(), end(), selects) - begin()); }

  void Shrink(usize size) {
    if (size >= size_) return;
    std::destroy(begin() + size, end());
    if constexpr (Policy == OnFree::Wipe) Wipe({reinterpret_cast<u8*>(data_ + size), (size_ - size) * sizeof(T)});
    size_ = size;
  }

  // Hands the buffer to a caller who will free it.
  T* Release() {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }

  T* data() const { return data_; }
  usize size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }
  T& operator[](usize index) const { return data_[index]; }

 private:
  PoolArray(T* data, usize size) : data_(data), size_(size) {}

  T* data_ = nullptr;
  usize size_ = 0;
};

using PoolBytes = PoolArray<u8>;

template <typename T>
using SecretArray = PoolArray<T, OnFree::Wipe>;

}  // namespace vey
