// What the small applications show: a box of lines that are made one by one.
#pragma once

#include "dxe/boot_flow/lib/user_interface.h"

namespace vey::platform {

class Report {
 public:
  void Add(Text format, const auto&... arguments) {
    PoolString text = Format(format, arguments...);
    const char16_t* line = text.Get();
    if (text && !IsError(texts_.Append(std::move(text)))) lines_.Append(line);
  }

  bool IsEmpty() const { return lines_.empty(); }
  void Show(const char16_t* title) const { ShowMessageBox(title, lines_); }

 private:
  PoolArray<PoolString> texts_;
  PoolArray<const char16_t*> lines_;
};

}  // namespace vey::platform
