// The null-terminated arrays that the platform's dialogs take, owning their texts.
#pragma once

#include "dxe/include/dialogs.h"
#include "uefi/text.h"

namespace vey {

template <typename Record, usize Capacity>
class DialogList {
 public:
  DialogList() = default;
  DialogList(const DialogList&) = delete;
  ~DialogList() { Clear(); }

  // OutOfResources when the list is full, NotFound for a text that is missing.
  Status Add(PoolString text, Record record = {}) {
    if (count_ == Capacity) return Status::OutOfResources;
    if (!text) return Status::NotFound;
    record.Text = text.Release();
    records_[count_] = record;
    pointers_[count_] = &records_[count_];
    ++count_;
    return Status::Success;
  }

  void Clear() {
    for (; count_ > 0; --count_) Boot().FreePool(std::exchange(pointers_[count_ - 1], nullptr)->Text);
  }

  usize Count() const { return count_; }
  Record* const* Get() const { return pointers_.data(); }

 private:
  std::array<Record, Capacity> records_{};
  std::array<Record*, Capacity + 1> pointers_{};
  usize count_ = 0;
};

}  // namespace vey
