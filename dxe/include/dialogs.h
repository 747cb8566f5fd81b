// The platform's menus, boxes and prompts. No operation takes its interface as an argument.
#pragma once

#include "uefi/console.h"

namespace vey {

struct MenuItem {
  char16_t* Text;
  u64 Value;
};

struct [[gnu::packed]] MessageLine {
  bool Highlighted;
  u32 Reserved;
  char16_t* Text;
};
static_assert(sizeof(MessageLine) == 13);

// The arrays of lines and items end with a null pointer. The unnamed arguments always have the value shown.
struct PopupMenuProtocol {
  static constexpr Guid Id = "B8C7206A-9ADC-4D4B-9B53-CCAF641A565D"_guid;
  UnusedSlot Slot0, Slot1, Slot2;
  Status (*ShowListDialog)(const char16_t* title, usize /*0*/, MessageLine* const* lines, MenuItem* const* items,
                           bool /*true*/, bool /*true*/, u16 /*0*/, u64* value, bool /*false*/, bool /*false*/);
  // The caller frees the text.
  Status (*InputText)(const char16_t* title, usize /*0*/, MessageLine* const* lines, usize /*0*/, u64 maxLength,
                      u16* length, char16_t** text);
  UnusedSlot Slot5, Slot6, Slot7, Slot8;
  // Aborted asks for the menu to be shown again.
  Status (*ShowHotKeyMenu)(const char16_t* title, usize /*0*/, MessageLine* const* lines, MenuItem* const* items,
                           const ScanCode* hotKeys, bool /*true*/, bool /*true*/, u16 /*0*/, u64* value, bool /*false*/,
                           bool /*false*/);
};

struct MessageBoxProtocol {
  static constexpr Guid Id = "496D558C-B5B4-44E5-83DE-47CAC8F0CD2D"_guid;
  Status (*Show)(const char16_t* title, const char16_t* const* lines, usize lineCount, const u32* attributes,
                 usize /*1*/, bool /*false*/, usize /*0*/, usize* choice, bool /*true*/);
};

struct ConsoleClaimProtocol {
  static constexpr Guid Id = "73C12846-1516-4EF7-B003-E0693324902E"_guid;
  void (*Claim)(const Guid* caller);
  void (*Release)(const Guid* caller);
};

// Success lets the protected action go on.
struct AdminPromptProtocol {
  static constexpr Guid Id = "A930F125-C24E-4E80-AB2A-109C7F9C1953"_guid;
  Status (*CheckAdmin)();
  UnusedSlot Slot1, Slot2, Slot3, Slot4;
  Status (*CheckBootAdmin)();  // may be null, which refuses
};

struct LanguageSelectProtocol {
  static constexpr Guid Id = "009CEE77-47F5-17E7-567D-5DB9AB02F71C"_guid;
  Status (*Get)(u8* index);
  Status (*Set)(u8 index, bool /*true*/);
};

}  // namespace vey
