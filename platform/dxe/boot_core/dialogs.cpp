// The menus, boxes and input fields that the programs ask the platform for.
#include "dxe/include/dialogs.h"

#include "dxe/boot_flow/lib/video_mode.h"
#include "dxe/include/passwords.h"
#include "platform/dxe/boot_core/panel.h"
#include "platform/dxe/boot_core/services.h"
#include "platform/dxe/platform_text.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

constexpr char16_t Enter = u'\r';
constexpr char16_t Backspace = u'\b';
constexpr usize NarrowestDialog = 36;

Text TextOf(const char16_t* text) { return text != nullptr ? text : u""; }

template <typename T>
std::span<T* const> UpToNull(T* const* array) {
  usize count = 0;
  while (array != nullptr && array[count] != nullptr) ++count;
  return {array, count};
}

// The text above a dialog's choices, broken into rows that fit.
class Message {
 public:
  explicit Message(MessageLine* const* lines) {
    for (const MessageLine* line : UpToNull(lines))
      Add(TextOf(line->Text), line->Highlighted ? Colours::Highlighted : Colours::Plain);
  }

  explicit Message(std::span<const char16_t* const> lines) {
    for (const char16_t* line : lines) Add(TextOf(line), Colours::Plain);
    Add(u"", Colours::Plain);
  }

  usize Rows() const { return rows_.size(); }
  usize Columns() const { return columns_; }

  void DrawOn(const Panel& panel, usize room) const {
    for (usize row = 0; row < std::min(Rows(), room); ++row) panel.Write(row, rows_[row].Contents, rows_[row].Look);
  }

 private:
  struct Row {
    Text Contents;
    Colours Look;
  };

  void Add(Text text, Colours colours) {
    do {
      const Text row = FirstRowOf(text, Panel::MaxColumns());
      rows_.Append({row, colours});
      columns_ = std::max(columns_, ColumnsOf(row));
      text.remove_prefix(row.size());
    } while (!text.empty());
  }

  PoolArray<Row> rows_;
  usize columns_ = NarrowestDialog;
};

// Shows as many of the items as there is room for, around the selected one.
class ItemList {
 public:
  ItemList(const Panel& panel, usize firstRow, std::span<MenuItem* const> items)
      : panel_(panel), firstRow_(firstRow), room_(panel.Rows() - firstRow), items_(items) {
    DrawAll();
  }

  const MenuItem& Selected() const { return *items_[selected_]; }

  void Move(ScanCode key) {
    const usize last = items_.size() - 1;
    if (key == ScanCode::Up) Select(selected_ == 0 ? last : selected_ - 1);
    if (key == ScanCode::Down) Select(selected_ == last ? 0 : selected_ + 1);
    if (key == ScanCode::Home || key == ScanCode::PageUp) Select(0);
    if (key == ScanCode::End || key == ScanCode::PageDown) Select(last);
  }

 private:
  void Select(usize index) {
    const usize previous = std::exchange(selected_, index);
    if (index >= top_ && index < top_ + room_) {
      Draw(previous);
      Draw(index);
    } else {
      top_ = index < top_ ? index : index + 1 - room_;
      DrawAll();
    }
  }

  void Draw(usize index) const {
    const bool selected = index == selected_;
    const PoolString line = Format(selected ? u"> %s" : u"  %s", items_[index]->Text);
    panel_.Write(firstRow_ + index - top_, line.View(), selected ? Colours::Selected : Colours::Plain);
  }

  void DrawAll() const {
    for (usize index = top_; index < top_ + room_; ++index) Draw(index);
  }

  const Panel& panel_;
  usize firstRow_, room_;
  std::span<MenuItem* const> items_;
  usize selected_ = 0, top_ = 0;
};

// Escape gives Aborted.
Status Choose(const char16_t* title, const Message& message, std::span<MenuItem* const> items, const ScanCode* hotKeys,
              u64* value) {
  constexpr usize MarkerColumns = 2;
  constexpr usize FewestItemRows = 5;
  if (items.empty()) return Status::InvalidParameter;
  usize columns = message.Columns();
  for (const MenuItem* item : items) columns = std::max(columns, ColumnsOf(TextOf(item->Text)) + MarkerColumns);

  const Panel panel(TextOf(title), columns, message.Rows() + items.size());
  const usize messageRows = std::min(message.Rows(), panel.Rows() - std::min(items.size(), FewestItemRows));
  message.DrawOn(panel, messageRows);
  for (ItemList list(panel, messageRows, items);;) {
    const InputKey key = WaitForKey();
    if (key.Scan == ScanCode::Escape) return Status::Aborted;
    const MenuItem* chosen = key.Character == Enter ? &list.Selected() : nullptr;
    for (usize index = 0; hotKeys != nullptr && key.Scan != ScanCode::None && index < items.size(); ++index) {
      if (hotKeys[index] == key.Scan) chosen = items[index];
    }
    if (chosen != nullptr) {
      *value = chosen->Value;
      return Status::Success;
    }
    list.Move(key.Scan);
  }
}

Status Acknowledge(const char16_t* title, std::span<const char16_t* const> lines, const char16_t* button) {
  MenuItem item{const_cast<char16_t*>(button)};
  MenuItem* const items[] = {&item};
  u64 value = 0;
  Choose(title, Message(lines), items, nullptr, &value);
  return Status::Success;
}

enum class Echo { Characters, Stars };

Status Type(const char16_t* title, const Message& message, Echo echo, usize maxLength, u16* length, char16_t** text) {
  SecretString typed = SecretString::Allocate(maxLength);
  if (!typed) return Status::OutOfResources;
  const usize columns = std::min(std::max(message.Columns(), maxLength + 1), Panel::MaxColumns());
  const Panel panel(TextOf(title), columns, message.Rows() + 1);
  const usize fieldRow = panel.Rows() - 1;
  message.DrawOn(panel, fieldRow);

  for (usize count = 0;;) {
    const usize shown = std::min(count, columns - 1);
    const PoolString field = PoolString::Allocate(shown + 1);
    if (!field) return Status::OutOfResources;
    for (usize at = 0; at < shown; ++at) field.Get()[at] = echo == Echo::Stars ? u'*' : typed.Get()[count - shown + at];
    field.Get()[shown] = u'_';
    panel.Write(fieldRow, field.View(), Colours::Selected);

    const InputKey key = WaitForKey();
    if (key.Scan == ScanCode::Escape) return Status::Aborted;
    if (key.Character == Enter) {
      *length = count;
      *text = typed.Release();
      return Status::Success;
    }
    // A terminal sends Delete for its backspace key.
    if ((key.Character == Backspace || key.Scan == ScanCode::Delete) && count > 0) typed.Get()[--count] = 0;
    if (key.Character >= u' ' && count < maxLength) typed.Get()[count++] = key.Character;
  }
}

constexpr PopupMenuProtocol Popups = {
    .ShowListDialog = [](const char16_t* title, usize, MessageLine* const* lines, MenuItem* const* items, bool, bool,
                         u16, u64* value, bool,
                         bool) { return Choose(title, Message(lines), UpToNull(items), nullptr, value); },
    .InputText = [](const char16_t* title, usize, MessageLine* const* lines, usize, u64 maxLength, u16* length,
                    char16_t** text) { return Type(title, Message(lines), Echo::Characters, maxLength, length, text); },
    .ShowHotKeyMenu =
        [](const char16_t* title, usize, MessageLine* const* lines, MenuItem* const* items, const ScanCode* hotKeys,
           bool, bool, u16, u64* value, bool, bool) {
          TakeScreen();
          return Choose(title, Message(lines), UpToNull(items), hotKeys, value);
        },
};

constexpr MessageBoxProtocol Boxes = {[](const char16_t* title, const char16_t* const* lines, usize count, const u32*,
                                         usize, bool, usize, usize* choice, bool) {
  *choice = 0;
  const PoolString button = Say(Says::Ok);
  return Acknowledge(title, {lines, count}, button.Get());
}};

constexpr PasswordInputProtocol PasswordDialogs = {
    .Input =
        [](const char16_t* title, bool, const char16_t* const* prompt, usize count, u16 maxLength, u16* length,
           char16_t** password) {
          return Type(title, Message({prompt, count}), Echo::Stars, maxLength, length, password);
        },
    .Message = [](const char16_t* title, usize count, const char16_t* const* lines, usize,
                  const char16_t* const* button, usize, usize) { return Acknowledge(title, {lines, count}, *button); },
};

constexpr ConsoleClaimProtocol Claims = {[](const Guid*) { TakeScreen(); }, [](const Guid*) { TakeScreen(); }};

}  // namespace

void TakeScreen() {
  constexpr usize GreyOnBlack = 0x07;
  System().ConOut->SetAttribute(System().ConOut, GreyOnBlack);
  ClearScreen();
}

void InstallDialogs() {
  RememberConsoleLayout();
  InstallProtocol(Popups);
  InstallProtocol(Boxes);
  InstallProtocol(PasswordDialogs);
  InstallProtocol(Claims);
}

}  // namespace vey::platform
