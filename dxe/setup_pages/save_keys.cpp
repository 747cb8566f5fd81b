// A browser saves on F10 only the stores in which a question changed, and calls no driver when none did. A new password
// changes no question, so without this it would outlast a confirmed F10 only until the next reset.
#include "dxe/setup_pages/save_keys.h"

#include "uefi/console.h"
#include "uefi/services.h"

namespace vey {
namespace {

// Every key that a user may press after F10, so that only a "Y" pressed right after it counts as the confirmation.
constexpr auto WatchedKeys = [] {
  constexpr char16_t Controls[] = {u'\b', u'\t', u'\r'};
  constexpr u16 LastScan = std::to_underlying(ScanCode::Escape), FirstPrintable = 0x20, LastPrintable = 0x7E;
  std::array<InputKey, LastScan + std::size(Controls) + LastPrintable - FirstPrintable + 1> keys{};
  auto* next = keys.begin();
  for (u16 scan = 1; scan <= LastScan; ++scan) *next++ = {static_cast<ScanCode>(scan), 0};
  for (const char16_t control : Controls) *next++ = {ScanCode::None, control};
  for (u16 character = FirstPrintable; character <= LastPrintable; ++character) *next++ = {ScanCode::None, character};
  return keys;
}();

struct SaveKeyWatch {
  TextInputExProtocol* Keyboard;
  std::array<void*, WatchedKeys.size()> Registrations;
  Event Saved;
  void (*OnSave)();
  bool Prompted;
};

SaveKeyWatch& Watch() { return BootState<SaveKeyWatch>(); }

// Notifications may come at a level at which variables cannot be written, so the save runs from an event.
Status OnKey(KeyData* key) {
  auto& watch = Watch();
  const bool confirmed = key->Key.Scan == ScanCode::None && (key->Key.Character == u'y' || key->Key.Character == u'Y');
  if (watch.Prompted && confirmed) Boot().SignalEvent(watch.Saved);
  watch.Prompted = key->Key.Scan == ScanCode::F10;
  return Status::Success;
}

}  // namespace

void WatchSaveKeys(void (*onSave)()) {
  auto& watch = Watch();
  if (watch.Keyboard != nullptr) return;
  auto* keyboard = ProtocolOf<TextInputExProtocol>(System().ConsoleInHandle);
  constexpr EventNotify Save = [](Event, void*) { Watch().OnSave(); };
  if (keyboard == nullptr ||
      IsError(Boot().CreateEvent(EventType::NotifySignal, Tpl::Callback, Save, nullptr, &watch.Saved)))
    return;
  watch.Keyboard = keyboard;
  watch.OnSave = onSave;
  watch.Prompted = false;
  for (usize index = 0; index < WatchedKeys.size(); ++index) {
    const KeyData key{.Key = WatchedKeys[index]};
    keyboard->RegisterKeyNotify(keyboard, &key, OnKey, &watch.Registrations[index]);
  }
}

void StopWatchingSaveKeys() {
  auto& watch = Watch();
  if (watch.Keyboard == nullptr) return;
  for (void* registration : watch.Registrations) {
    if (registration != nullptr) watch.Keyboard->UnregisterKeyNotify(watch.Keyboard, registration);
  }
  Boot().CloseEvent(watch.Saved);
  watch = {};
}

}  // namespace vey
