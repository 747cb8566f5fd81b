// The keyboard and the screen.
#pragma once

#include "uefi/system_table.h"

namespace vey {

enum class ScanCode : u16 {
  None,
  Up,
  Down,
  Right,
  Left,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Escape,
};

struct InputKey {
  ScanCode Scan;
  char16_t Character;
};

struct KeyData {
  static constexpr u32 NoShiftKey = 0x80000000;  // the state is valid, and nothing is held down
  InputKey Key;
  u32 ShiftState;
  u8 ToggleState;
};
static_assert(sizeof(KeyData) == 12);

struct TextInputProtocol {
  static constexpr Guid Id = "387477C1-69C7-11D2-8E39-00A0C969723B"_guid;
  Status (*Reset)(TextInputProtocol* self, bool thorough);
  Status (*ReadKeyStroke)(TextInputProtocol* self, InputKey* key);
  Event WaitForKey;
};

struct TextInputExProtocol {
  static constexpr Guid Id = "DD9E7534-7762-4698-8C14-F58517A625AA"_guid;
  Status (*Reset)(TextInputExProtocol* self, bool thorough);
  Status (*ReadKeyStrokeEx)(TextInputExProtocol* self, KeyData* key);
  Event WaitForKeyEx;
  Status (*SetState)(TextInputExProtocol* self, const u8* toggleState);
  Status (*RegisterKeyNotify)(TextInputExProtocol* self, const KeyData* key, Status (*notify)(KeyData*), void** handle);
  Status (*UnregisterKeyNotify)(TextInputExProtocol* self, void* handle);
};

struct TextOutputProtocol {
  static constexpr Guid Id = "387477C2-69C7-11D2-8E39-00A0C969723B"_guid;
  struct State {
    i32 MaxMode, Mode, Attribute, CursorColumn, CursorRow;
    bool CursorVisible;
  };
  Status (*Reset)(TextOutputProtocol* self, bool thorough);
  Status (*OutputString)(TextOutputProtocol* self, const char16_t* text);
  UnusedSlot TestString;
  Status (*QueryMode)(TextOutputProtocol* self, usize mode, usize* columns, usize* rows);
  Status (*SetMode)(TextOutputProtocol* self, usize mode);
  Status (*SetAttribute)(TextOutputProtocol* self, usize attribute);
  Status (*ClearScreen)(TextOutputProtocol* self);
  Status (*SetCursorPosition)(TextOutputProtocol* self, usize column, usize row);
  Status (*EnableCursor)(TextOutputProtocol* self, bool visible);
  State* Mode;
};

struct GraphicsOutputProtocol {
  static constexpr Guid Id = "9042A9DE-23DC-4A38-96FB-7ADED080516A"_guid;
  struct ModeInformation {
    u32 Version, HorizontalResolution, VerticalResolution, PixelFormat;
    std::array<u32, 4> PixelMasks;
    u32 PixelsPerScanLine;
  };
  struct State {
    u32 MaxMode, Mode;
    ModeInformation* Info;
  };
  // The caller frees the information.
  Status (*QueryMode)(GraphicsOutputProtocol* self, u32 mode, usize* size, ModeInformation** info);
  Status (*SetMode)(GraphicsOutputProtocol* self, u32 mode);
  UnusedSlot Blt;
  State* Mode;
};

struct BootLogoProtocol {
  static constexpr Guid Id = "CDEA2BD3-FC25-4C1C-B97C-B31186064990"_guid;
  Status (*SetBootLogo)(BootLogoProtocol* self, const void* pixels, usize x, usize y, usize width, usize height);
};

}  // namespace vey
