#include "dxe/boot_flow/lib/os_recovery.h"

#include "dxe/boot_flow/lib/boot.h"
#include "dxe/boot_flow/lib/cmos.h"
#include "dxe/boot_flow/lib/mbr_recovery.h"
#include "dxe/include/boot_policy.h"
#include "uefi/file_system.h"

namespace vey {
namespace {

constexpr VariableId ColdResetVariable{u"F11ColdReset", VeyVariableGuid};
constexpr VariableId RequestVariable{u"F11RequestVar", VeyVariableGuid};

constexpr char16_t MakerLoader[] = u"EFI\\Vey\\SystemRecovery\\bootmgfw.efi";
constexpr char16_t WindowsBootManager[] = u"EFI\\Microsoft\\Boot\\bootmgfw.efi";
constexpr char16_t RecoveryArguments[] = u" /RecoveryBCD";

struct RecoveryState {
  bool Running;
};

// A copy that the operating system planted has other attributes, and would refuse this write.
bool StoreRecoveryHandle(const VariableId& id, Handle target) {
  if (target == nullptr) return false;
  DeleteVariable(id);
  return !IsError(WriteVariable(id, VariableAttribute::BootService, BytesOf(target)));
}

Handle FindGptRecoveryVolume() {
  for (Handle volume : HandlesWith(SimpleFileSystemProtocol::Id)) {
    if (IsGptPartitionHandle(volume) && (OpenFile(volume, WindowsBootManager) || OpenFile(volume, MakerLoader)))
      return volume;
  }
  return nullptr;
}

// The marker spares the user a second prompt, so only one that the operating system cannot have made counts.
bool IsColdResetDone() {
  const auto marker = ReadVariable(ColdResetVariable);
  return marker && marker->Attributes == VariableAttribute::FirmwareOnly;
}

void ForgetColdReset() {
  if (VariableExists(ColdResetVariable)) DeleteVariable(ColdResetVariable);
}

struct StorageCheckBlock {
  static constexpr u64 Timeout = 0x1000000;
  static constexpr u8 Protocol = 1;
  static constexpr u16 Page = 256;
  static constexpr Field<7, 4> Version{};
  static constexpr Field<1, 0> ResetConditions{};
  std::array<u8, 66> Reserved0;
  u8 Format;
  u8 Reserved67;
  u8 Flags;
  std::array<u8, 443> Reserved69;

  bool AsksForReset() const { return Version.Get(Format) == 1 && ResetConditions.Get(Flags) == ResetConditions.Max; }
};
static_assert(sizeof(StorageCheckBlock) == 512);

// The last drive that answers decides.
bool DrivesAskForColdReset() {
  bool asked = false;
  for (Handle drive : HandlesWith(StorageDeviceInfoProtocol::Id)) {
    auto* info = ProtocolOf<StorageDeviceInfoProtocol>(drive);
    StorageCheckBlock block{};
    usize received = 0;
    if (!IsError(info->Receive(info, 0, block.Timeout, block.Protocol, block.Page, sizeof(block), &block, &received))) {
      asked = block.AsksForReset();
    }
  }
  return asked;
}

void F11ColdResetCheck() {
  const bool asked = DrivesAskForColdReset();
  const bool done = IsColdResetDone();
  ForgetColdReset();
  if (!asked || done || PcdPrebootAuthManagesDrives.Get()) return;
  // Without the marker the next boot would not know what the reset was for.
  if (!IsError(WriteVariable(ColdResetVariable, VariableAttribute::FirmwareOnly, BytesOf(u8{0}))))
    ResetSystem(ResetType::Cold);
}

void BootFile(Handle volume, const char16_t* name, ByteView arguments) {
  const auto path = FilePathOn(volume, name);
  if (!path) return;
  if (auto option = InitLoadOption(name, *path, arguments)) BootFromOption(*option);
}

void BootGptRecoveryLoader(Handle volume) { BootFile(volume, MakerLoader, {}); }
void BootGptRecoveryBcd(Handle volume) { BootFile(volume, WindowsBootManager, BytesOf(RecoveryArguments)); }

Status BootRecordedTarget() {
  if (const Handle volume = GetRecoveryHandle(GptRecoveryVariable)) {
    BootGptRecoveryLoader(volume);
    BootGptRecoveryBcd(volume);
  } else if (const Handle disk = GetRecoveryHandle(MbrRecoveryVariable)) {
    RETURN_IF_ERROR(SetLegacyRecoveryHandoff(RecoveryHandoff::Arm));
    WriteVariable(RequestVariable, VariableAttribute::UntilReset, BytesOf(u8{0}));
    BootMbrRecovery(disk);
  }
  return Status::Success;
}

}  // namespace

Handle GetRecoveryHandle(const VariableId& id) {
  const auto stored = ReadVariable(id);
  const bool ours =
      stored && stored->Attributes == VariableAttribute::BootService && stored->Data.size() == sizeof(void*);
  return ours ? *ReadAt<Handle>(stored->Data) : nullptr;
}

bool RecordRecoveryTarget() {
  if (const Handle volume = FindGptRecoveryVolume()) return StoreRecoveryHandle(GptRecoveryVariable, volume);
  return StoreRecoveryHandle(MbrRecoveryVariable, FindMbrRecoveryDisk());
}

bool FindOsRecoveryTarget() {
  const bool found = RecordRecoveryTarget();
  if (found && IsColdResetDone()) BootOsRecovery();
  ForgetColdReset();
  return found;
}

Status BootOsRecovery() {
  SetFastBootCmosFlag(false);
  F11ColdResetCheck();

  BootState<RecoveryState>().Running = true;
  const Status status = BootRecordedTarget();
  BootState<RecoveryState>().Running = false;
  return status;
}

bool IsRecoveryRunning() { return BootState<RecoveryState>().Running; }

}  // namespace vey
