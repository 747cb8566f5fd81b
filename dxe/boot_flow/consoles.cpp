#include "dxe/boot_flow/consoles.h"

#include "dxe/boot_flow/lib/load_option.h"
#include "dxe/boot_flow/lib/path_list.h"
#include "dxe/include/amt.h"
#include "uefi/services.h"

namespace vey {
namespace {

constexpr struct {
  const char16_t* Name;
  u32 Attributes;
} ConsoleVariables[] = {
    {u"ConIn", VariableAttribute::All},
    {u"ConOut", VariableAttribute::All},
    {u"ErrOut", VariableAttribute::All},
    {u"ConInDev", VariableAttribute::UntilReset},
    {u"ConOutDev", VariableAttribute::UntilReset},
    {u"ErrOutDev", VariableAttribute::UntilReset},
};

constexpr Guid ConInBackupGuid = "D9AAF1E5-CD14-4312-9CA4-85C30ADE43E8"_guid;
constexpr VariableId ConInVariable{u"ConIn", GlobalVariableGuid};
constexpr VariableId BackupVariable{u"ConInBackup", ConInBackupGuid};
constexpr VariableId EmptiedMarkerVariable{u"ConInModify", ConInBackupGuid};

// Once only: on a second locked boot ConIn holds no more than the keyboards that every boot adds.
void BackupConIn() {
  if (VariableExists(EmptiedMarkerVariable) && VariableExists(BackupVariable)) return;
  const auto current = ReadVariable(ConInVariable);
  if (!current || IsError(WriteVariable(BackupVariable, VariableAttribute::All, current->Data))) return;
  WriteVariable(EmptiedMarkerVariable, VariableAttribute::All, BytesOf(u8{1}));
}

// The lock holds even when no backup could be made.
void EmptyConIn() {
  BackupConIn();
  DeleteVariable(ConInVariable);
}

void RestoreConIn() {
  if (!VariableExists(EmptiedMarkerVariable)) return;
  const auto backup = ReadVariable(BackupVariable);
  if (IsPassingError(StatusOf(backup))) return;
  const bool usable = backup && DevicePath::Parse(backup->Data);
  if (usable && IsError(WriteVariable(ConInVariable, VariableAttribute::All, backup->Data))) return;
  DeleteVariable(EmptiedMarkerVariable);
  DeleteVariable(BackupVariable);
}

}  // namespace

Status UpdateConsoleVariable(Console console, const ConsoleChange& change) {
  const auto [name, attributes] = ConsoleVariables[std::to_underlying(console)];
  const VariableId id{name, GlobalVariableGuid};
  auto stored = ReadPathList(id);
  if (IsPassingError(StatusOf(stored))) return stored.error();
  PathList devices = std::move(stored).value_or(PathList{});

  if (change.Remove) DeletePartialMatchInstances(devices, *change.Remove);
  if (change.Add && !MatchDevicePaths(devices, *change.Add)) {
    auto added = PoolPath::CopyOf(*change.Add);
    RETURN_IF_ERROR(added);
    DeletePartialMatchInstances(devices, *change.Add);
    RETURN_IF_ERROR(devices.Append(std::move(*added)));
  }
  return WritePathList(id, attributes, devices);
}

void SetupSolConsole(Event, void*) {
  const auto* amt = FindProtocol<AmtBootProtocol>();
  if (amt == nullptr) return;
  amt->AmtInit();
  if (amt->AmtIsKeyboardLocked()) {
    EmptyConIn();
  } else {
    RestoreConIn();
  }

  const DevicePathNode* first = nullptr;
  if (!amt->AmtGetValue(AmtValue::SolTerminalPath, &first)) return;
  const DevicePath terminal = DevicePath::Trusted(first);
  const bool enabled = amt->AmtIsSolEnabled();
  if (enabled) amt->AmtSetValue(AmtAction::MarkSolActive);
  for (const Console console : {Console::In, Console::Out, Console::Error}) {
    UpdateConsoleVariable(console, enabled ? ConsoleChange{.Add = terminal} : ConsoleChange{.Remove = terminal});
  }
}

void SetSolTextMode() {
  constexpr usize TerminalColumns = 80;
  constexpr usize TerminalRows = 24;
  TextOutputProtocol* screen = System().ConOut;
  std::optional<i32> chosen;
  for (i32 mode = 0; mode < screen->Mode->MaxMode; ++mode) {
    usize columns = 0;
    usize rows = 0;
    if (IsError(screen->QueryMode(screen, mode, &columns, &rows)) || columns != TerminalColumns) continue;
    chosen = mode;
    if (rows == TerminalRows) break;
  }
  if (chosen && *chosen != screen->Mode->Mode) screen->SetMode(screen, *chosen);
}

}  // namespace vey
