// A form browser lays its pages out by the controls that mark letters wide, and then hands the consoles the letters
// alone. The graphics console gives a letter two columns only where the text that it is given marks it so, and cuts off
// a wide glyph that it has counted as one column; a terminal's driver sends the controls on as characters, which the
// terminal at the far end shows, or counts, as letters of their own. So each console is given what it needs: the
// graphics console each wide letter marked, and a terminal, which measures letters itself, none of the controls.
#include "platform/dxe/boot_core/services.h"
#include "uefi/console.h"
#include "uefi/device_nodes.h"
#include "uefi/device_path.h"
#include "uefi/services.h"
#include "uefi/wide_text.h"

namespace vey::platform {
namespace {

using OutputFunction = decltype(TextOutputProtocol::OutputString);

// The consoles that a boot connects: a screen and a serial port or two, each again after a reconnection.
constexpr usize MostConsoles = 8;

struct Filtered {
  TextOutputProtocol* Console = nullptr;
  OutputFunction Original = nullptr;
};

struct ConsoleFilters {
  std::array<Filtered, MostConsoles> Consoles;
};

OutputFunction OriginalOf(const TextOutputProtocol* console) {
  const auto& consoles = BootState<ConsoleFilters>().Consoles;
  const auto* found = std::ranges::find(consoles, console, &Filtered::Console);
  return found != consoles.end() ? found->Original : nullptr;
}

// Most texts need no change and go as they are; the others go in pieces, each begun and ended narrow.
template <usize Letters>
Status OutputInPieces(TextOutputProtocol* console, const char16_t* text, auto&& changes, auto&& translate) {
  const OutputFunction original = OriginalOf(console);
  if (original == nullptr) return Status::DeviceError;
  if (text == nullptr || std::ranges::none_of(Text(text), changes)) return original(console, text);
  Status result = Status::Success;
  for (Text rest = text; !rest.empty();) {
    const Text piece = rest.substr(0, Letters);
    rest.remove_prefix(piece.size());
    std::array<char16_t, 2 * Letters + 2> translated{};
    usize length = 0;
    translate(piece, [&](char16_t letter) { translated[length++] = letter; });
    const Status status = original(console, translated.data());
    if (result == Status::Success) result = status;
  }
  return result;
}

Status OutputMarked(TextOutputProtocol* console, const char16_t* text) {
  const auto changes = [](char16_t letter) { return IsWide(letter) || IsWidthControl(letter); };
  return OutputInPieces<60>(console, text, changes, [](Text piece, auto&& put) { ForEachMarked(piece, put); });
}

Status OutputUnmarked(TextOutputProtocol* console, const char16_t* text) {
  return OutputInPieces<120>(console, text, IsWidthControl, [](Text piece, auto&& put) {
    for (const char16_t letter : piece) {
      if (!IsWidthControl(letter)) put(letter);
    }
  });
}

bool IsTerminal(Handle handle) {
  const auto path = DevicePathOf(handle);
  const DevicePathNode* last = path ? path->Last() : nullptr;
  return last != nullptr && last->Kind == NodeKind::MessagingVendor && last->As<TerminalNode>() != nullptr;
}

// The console splitter is left alone: what it hands on reaches the consoles below it.
OutputFunction FilterFor(Handle handle) {
  if (ProtocolOf<GraphicsOutputProtocol>(handle) != nullptr) return OutputMarked;
  return IsTerminal(handle) ? OutputUnmarked : nullptr;
}

void Filter(TextOutputProtocol& console, OutputFunction filter) {
  if (console.OutputString == OutputMarked || console.OutputString == OutputUnmarked) return;
  auto& consoles = BootState<ConsoleFilters>().Consoles;
  // A console that has gone may have left its place to a new one.
  auto* place = std::ranges::find(consoles, &console, &Filtered::Console);
  if (place == consoles.end()) place = std::ranges::find(consoles, nullptr, &Filtered::Console);
  if (place == consoles.end()) return;
  *place = {&console, console.OutputString};
  console.OutputString = filter;
}

void FilterConsoles(Event, void*) {
  for (const Handle handle : HandlesWith(TextOutputProtocol::Id)) {
    auto* console = ProtocolOf<TextOutputProtocol>(handle);
    if (const OutputFunction filter = FilterFor(handle); console != nullptr && filter != nullptr)
      Filter(*console, filter);
  }
}

}  // namespace

void MarkWideLettersOnConsoles() {
  FilterConsoles(nullptr, nullptr);
  OnProtocolInstalled(TextOutputProtocol::Id, FilterConsoles);
}

}  // namespace vey::platform
