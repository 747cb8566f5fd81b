#include "dxe/boot_flow/lib/video_mode.h"

#include "uefi/console.h"
#include "uefi/services.h"

namespace vey {
namespace {

struct Resolution {
  u32 Width, Height;

  constexpr auto operator<=>(const Resolution&) const = default;
};

constexpr Resolution MenuResolution{1024, 768};

// One without its mode record cannot say which modes there are.
GraphicsOutputProtocol* ConsoleGraphics() {
  GraphicsOutputProtocol* graphics = ProtocolOf<GraphicsOutputProtocol>(System().ConsoleOutHandle);
  return graphics != nullptr && graphics->Mode != nullptr ? graphics : nullptr;
}

// Zero by zero when the mode cannot be queried.
Resolution ResolutionOf(GraphicsOutputProtocol* graphics, u32 mode) {
  using Information = GraphicsOutputProtocol::ModeInformation;
  usize size = 0;
  Information* given = nullptr;
  const Status status = graphics->QueryMode(graphics, mode, &size, &given);
  const auto info = PoolArray<Information>::Adopt(given, 1);
  if (IsError(status) || info.empty()) return {};
  return {info[0].HorizontalResolution, info[0].VerticalResolution};
}

}  // namespace

void SetHighestVideoMode() {
  GraphicsOutputProtocol* graphics = ConsoleGraphics();
  if (graphics == nullptr) return;
  u32 best = 0;
  Resolution highest{};
  for (u32 mode = 0; mode < graphics->Mode->MaxMode; ++mode) {
    if (const Resolution resolution = ResolutionOf(graphics, mode); resolution > highest) {
      highest = resolution;
      best = mode;
    }
  }
  graphics->SetMode(graphics, best);
}

void SetMenuVideoMode() {
  GraphicsOutputProtocol* graphics = ConsoleGraphics();
  if (graphics == nullptr) return;
  for (u32 mode = 0; mode < graphics->Mode->MaxMode; ++mode) {
    if (ResolutionOf(graphics, mode) == MenuResolution) {
      graphics->SetMode(graphics, mode);
      return;
    }
  }
}

void ClearScreen() {
  if (TextOutputProtocol* console = System().ConOut) console->ClearScreen(console);
}

}  // namespace vey
