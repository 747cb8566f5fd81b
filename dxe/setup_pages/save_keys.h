// The keys of the browser's save prompt, watched while a password waits for a save.
#pragma once

namespace vey {

// Calls onSave (at TPL_CALLBACK) once the user has confirmed a save: F10 opens the browser's prompt, which "Y" confirms
// and "N" or Esc dismisses; it takes no other key.
void WatchSaveKeys(void (*onSave)());
void StopWatchingSaveKeys();

// Keys typed while one lives are the driver's own dialog's: an F10 or a "Y" there is no save.
class OwnDialog {
 public:
  OwnDialog();
  ~OwnDialog();
  OwnDialog(const OwnDialog&) = delete;
  OwnDialog& operator=(const OwnDialog&) = delete;
};

}  // namespace vey
