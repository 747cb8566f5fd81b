#pragma once

namespace vey {

// Lets the user choose the platform's language. True when it has changed.
bool SelectLanguage();

}  // namespace vey
