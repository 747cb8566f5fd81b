// The keys of the browser's save prompt, watched while a password waits for a save.
#pragma once

namespace vey {

// Calls onSave (at TPL_CALLBACK) once the user has confirmed a save with F10 and "Y"; "N" and Esc dismiss the prompt.
void WatchSaveKeys(void (*onSave)());
void StopWatchingSaveKeys();

}  // namespace vey
