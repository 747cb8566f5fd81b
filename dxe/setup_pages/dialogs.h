// The boxes that the driver shows through the platform's popup service.
#pragma once

#include "dxe/include/dialogs.h"
#include "dxe/setup_pages/dialog_strings.h"

namespace vey {

// The lines of a box, in both of the forms that the platform's dialogs take. A line that cannot be added is
// remembered, so one check follows all the additions.
class DialogLines {
 public:
  DialogLines() = default;
  DialogLines(const DialogLines&) = delete;
  DialogLines& operator=(const DialogLines&) = delete;

  enum class Emphasis : bool { None, Highlighted };
  void AddDialogLine(PoolString text, Emphasis emphasis = Emphasis::None);
  void AddDialogLine(SetupText text, Emphasis emphasis = Emphasis::None);

  Status Check() const { return lost_ ? Status::OutOfResources : Status::Success; }
  usize Count() const { return count_; }
  const char16_t* const* Texts() const { return textList_.data(); }
  MessageLine* const* Lines() const { return lineList_.data(); }

 private:
  static constexpr usize Capacity = 10;
  std::array<PoolString, Capacity> texts_;
  std::array<MessageLine, Capacity> lines_{};
  std::array<const char16_t*, Capacity> textList_{};
  std::array<MessageLine*, Capacity + 1> lineList_{};
  usize count_ = 0;
  bool lost_ = false;
};

Status ShowMessageBox(SetupText title, std::initializer_list<SetupText> message, SetupText button = SetupText::Ok);

// Asks "No" or "Yes" under the title, "No" first; Esc or a failing dialog is "No".
bool Confirm(SetupText title);

enum class ClearHint : bool { Omitted, Shown };

// An empty entry keeps the field, and a single space clears it.
Status EditTextDialog(std::span<char16_t> field, PoolString title, ClearHint hint);

}  // namespace vey
