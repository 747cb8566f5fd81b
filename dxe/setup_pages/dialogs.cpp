#include "dxe/setup_pages/dialogs.h"

#include "dxe/setup_pages/form_sets.h"
#include "dxe/setup_pages/text_fields.h"
#include "uefi/services.h"

namespace vey {
namespace {

constexpr usize LongestLine = 90;

// The buttons of a dialog, as the list that the popup menu takes. A message box has one.
class DialogChoices {
 public:
  DialogChoices() = default;
  DialogChoices(const DialogChoices&) = delete;
  DialogChoices& operator=(const DialogChoices&) = delete;

  void AddDialogChoice(SetupText text, u64 value) {
    lost_ |= count_ == Capacity;
    if (lost_) return;
    texts_[count_] = GetSetupText(text);
    lost_ |= !texts_[count_];
    items_[count_] = {texts_[count_].Get(), value};
    itemList_[count_] = &items_[count_];
    ++count_;
  }

  Status Check() const { return lost_ ? Status::OutOfResources : Status::Success; }
  MenuItem* const* Items() const { return itemList_.data(); }

 private:
  static constexpr usize Capacity = 2;
  std::array<PoolString, Capacity> texts_;
  std::array<MenuItem, Capacity> items_{};
  std::array<MenuItem*, Capacity + 1> itemList_{};
  usize count_ = 0;
  bool lost_ = false;
};

Status ShowDialog(SetupText titleId, const DialogLines& lines, const DialogChoices& choices, u64* chosen) {
  const auto popup = LocateProtocol<PopupMenuProtocol>();
  RETURN_IF_ERROR(popup);
  RETURN_IF_ERROR(lines.Check());
  const PoolString title = GetSetupText(titleId);
  if (!title) return Status::OutOfResources;
  RETURN_IF_ERROR(choices.Check());
  return (*popup)->ShowListDialog(title.Get(), 0, lines.Lines(), choices.Items(), true, false, 0, chosen, false, false);
}

Status ShowDialog(SetupText titleId, const DialogLines& lines, SetupText buttonId) {
  DialogChoices choices;
  choices.AddDialogChoice(buttonId, 0);
  u64 chosen = 0;
  return ShowDialog(titleId, lines, choices, &chosen);
}

void AddCurrentSetting(DialogLines& lines, std::span<const char16_t> field) {
  Text value = UpToTerminator(field.first(field.size() - 1));
  if (value.find_first_not_of(u' ') == Text::npos) value = u"";
  const PoolString label = GetSetupText(SetupText::CurrentSetting);
  if (label.View().size() + 1 + value.size() <= LongestLine) return lines.AddDialogLine(Format(u"%s %s", label, value));

  lines.AddDialogLine(Format(u"%s ", label));
  const usize parts = DivideRoundingUp(value.size(), LongestLine);
  for (usize part = 0; part < parts; ++part) lines.AddDialogLine(Format(u"    %s", EqualPart(value, parts, part)));
}

}  // namespace

void DialogLines::AddDialogLine(PoolString text, Emphasis emphasis) {
  lost_ |= !text || count_ == Capacity;
  if (lost_) return;
  lines_[count_] = {.Highlighted = emphasis == Emphasis::Highlighted, .Text = text.Get()};
  lineList_[count_] = &lines_[count_];
  textList_[count_] = text.Get();
  texts_[count_++] = std::move(text);
}

void DialogLines::AddDialogLine(SetupText text, Emphasis emphasis) { AddDialogLine(GetSetupText(text), emphasis); }

Status ShowMessageBox(SetupText title, std::initializer_list<SetupText> message, SetupText button) {
  if (message.size() == 0) return Status::InvalidParameter;
  DialogLines lines;
  for (const SetupText line : message) lines.AddDialogLine(line);
  return ShowDialog(title, lines, button);
}

bool Confirm(SetupText title) {
  constexpr u64 Yes = 1;
  DialogChoices choices;
  choices.AddDialogChoice(SetupText::No, 0);
  choices.AddDialogChoice(SetupText::Yes, Yes);
  u64 chosen = 0;
  return ShowDialog(title, DialogLines(), choices, &chosen) == Status::Success && chosen == Yes;
}

Status EditTextDialog(std::span<char16_t> field, PoolString title, ClearHint hint) {
  if (!title) return Status::BadBufferSize;
  const auto popup = LocateProtocol<PopupMenuProtocol>();
  RETURN_IF_ERROR(popup);

  DialogLines lines;
  lines.AddDialogLine(std::move(title));
  lines.AddDialogLine(SetupText::Empty);
  AddCurrentSetting(lines, field);
  lines.AddDialogLine(SetupText::Empty);
  if (hint == ClearHint::Shown) {
    lines.AddDialogLine(SetupText::ClearHint, DialogLines::Emphasis::Highlighted);
  } else {
    lines.AddDialogLine(SetupText::Empty);
  }
  RETURN_IF_ERROR(lines.Check());

  const usize maxLength = field.size() - 1;
  u16 length = 0;
  char16_t* typed = nullptr;
  const Status status = (*popup)->InputText(u"", 0, lines.Lines(), 0, maxLength, &length, &typed);
  const PoolString entry = PoolString::Adopt(typed);
  if (status == Status::Success && length != 0) {
    std::ranges::fill(field, 0);
    if (entry.View() != u" ") std::ranges::copy(entry.View().substr(0, maxLength), field.begin());
  }
  return status;
}

}  // namespace vey
