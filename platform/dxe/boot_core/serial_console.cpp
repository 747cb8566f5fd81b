// The serial port's terminal. The stock firmware starts it as PC-ANSI, which sends the PC's own character set and a
// question mark for every other letter; a terminal program of today expects UTF-8.
#include "dxe/boot_flow/lib/path_list.h"
#include "platform/dxe/boot_core/services.h"
#include "uefi/console.h"
#include "uefi/device_nodes.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

constexpr Guid SerialIoId = "BB25CF6F-F1D4-11D2-9A0C-0090273FC1FD"_guid;
constexpr TerminalNode Utf8Terminal{.Type = "AD15A0D6-8BEC-4ACF-A073-D01DE77E2D88"_guid};
constexpr FixedPath Utf8TerminalNode(Utf8Terminal);
constexpr FixedPath PcAnsiTerminalNode(PcAnsiTerminal);

constexpr VariableId ConsoleVariables[] = {
    {u"ConIn", GlobalVariableGuid}, {u"ConOut", GlobalVariableGuid}, {u"ErrOut", GlobalVariableGuid}};

bool IsPcAnsiTerminal(const DevicePathNode* node) {
  if (node == nullptr || node->Kind != NodeKind::MessagingVendor) return false;
  const auto* terminal = node->As<TerminalNode>();
  return terminal != nullptr && terminal->Type == PcAnsiTerminal.Type;
}

// The path of a text output that a PC-ANSI terminal drives.
std::optional<PoolPath> FindPcAnsiTerminal() {
  for (const Handle handle : HandlesWith(TextOutputProtocol::Id)) {
    const auto path = DevicePathOf(handle);
    if (path && IsPcAnsiTerminal(path->Last())) {
      if (auto copy = PoolPath::CopyOf(*path)) return std::move(*copy);
    }
  }
  return std::nullopt;
}

// The console splitter takes only the terminals that these variables name; the stock firmware adds its PC-ANSI one
// again at each start, so it is replaced each time rather than once.
void NameInConsoleVariables(DevicePath pcAnsi, DevicePath utf8) {
  for (const VariableId& id : ConsoleVariables) {
    auto list = ReadPathList(id);
    if (!list || !MatchDevicePaths(*list, pcAnsi)) continue;
    auto added = PoolPath::CopyOf(utf8);
    if (!added) continue;
    DeletePartialMatchInstances(*list, pcAnsi);
    if (!MatchDevicePaths(*list, utf8) && IsError(list->Append(std::move(*added)))) continue;
    WritePathList(id, VariableAttribute::All, *list);
  }
}

}  // namespace

void SpeakUtf8OnSerial() {
  const auto pcAnsi = FindPcAnsiTerminal();
  if (!pcAnsi) return;
  const ByteView port = pcAnsi->View().Before(*pcAnsi->View().Last());
  const auto utf8 = PoolPath::Join({port, Utf8TerminalNode.View().NodeBytes()});
  const auto portPath = PoolPath::Join({port});
  if (!utf8 || !portPath) return;
  const auto serial = LocateDevicePath(SerialIoId, *portPath);
  if (!serial) return;

  NameInConsoleVariables(*pcAnsi, *utf8);
  if (IsError(Boot().DisconnectController(serial->Device, nullptr, nullptr))) return;
  // Without a terminal on the port there would be no serial console at all.
  if (IsError(Boot().ConnectController(serial->Device, nullptr, Utf8TerminalNode.View().Get(), true)))
    Boot().ConnectController(serial->Device, nullptr, PcAnsiTerminalNode.View().Get(), true);
}

}  // namespace vey::platform
