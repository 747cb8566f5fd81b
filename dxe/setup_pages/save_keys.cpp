// A browser saves on F10 only the stores in which the user changed a question, and calls no driver when none did: a
// value that a driver writes into its edit buffer, or hands back for a question, it does not save. A new password
// changes no question, so without this it would outlast a confirmed F10 only until the next reset.
#include "dxe/setup_pages/save_keys.h"

#include "uefi/console.h"
#include "uefi/services.h"

namespace vey {
namespace {

// The keys that open, confirm and dismiss the browser's save prompt.
constexpr InputKey WatchedKeys[] = {
    {ScanCode::F10, 0},     {ScanCode::Escape, 0},  {ScanCode::None, u'y'},
    {ScanCode::None, u'Y'}, {ScanCode::None, u'n'}, {ScanCode::None, u'N'},
};

struct SaveKeyWatch {
  TextInputExProtocol* Keyboard;
  std::array<void*, std::size(WatchedKeys)> Registrations;
  Event Saved;
  void (*OnSave)();
  bool Prompted;
};

SaveKeyWatch& Watch() { return BootState<SaveKeyWatch>(); }

struct OwnDialogs {
  usize Open;
};

bool IsCharacter(const InputKey& key, char16_t lower) {
  return key.Scan == ScanCode::None && (key.Character == lower || key.Character == lower - u'a' + u'A');
}

// Notifications may come at a level at which variables cannot be written, so the save runs from an event.
Status OnKey(KeyData* key) {
  auto& watch = Watch();
  if (BootState<OwnDialogs>().Open != 0) return Status::Success;
  if (key->Key.Scan == ScanCode::F10) watch.Prompted = true;
  if (!watch.Prompted) return Status::Success;
  if (IsCharacter(key->Key, u'y')) Boot().SignalEvent(watch.Saved);
  if (IsCharacter(key->Key, u'y') || IsCharacter(key->Key, u'n') || key->Key.Scan == ScanCode::Escape)
    watch.Prompted = false;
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
  for (usize index = 0; index < std::size(WatchedKeys); ++index) {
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

OwnDialog::OwnDialog() { ++BootState<OwnDialogs>().Open; }
OwnDialog::~OwnDialog() { --BootState<OwnDialogs>().Open; }

}  // namespace vey
