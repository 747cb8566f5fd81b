// What the platform's ME drivers publish. Only the fields in use have names.
#pragma once

#include "base/field.h"
#include "uefi/config_blocks.h"
#include "uefi/variables.h"

namespace vey {

struct MePolicyProtocol : ConfigBlockTable {
  static constexpr Guid Id = "6725E645-4A7F-9969-82EC-D18721DE5A57"_guid;
};

struct [[gnu::packed]] MePolicyBlock {
  static constexpr Guid Id = "3F12AB6B-B04D-4824-BFB6-3EE75D020B84"_guid;
  static constexpr Bit<3> CiraRequest{};
  static constexpr Bit<4> WatchdogAllowed{};
  static constexpr Bit<11> MebxRequest{};
  static constexpr Bit<12> MebxPromptOnly{};
  ConfigBlockHeader Header;
  u32 Flags;
};
static_assert(offsetof(MePolicyBlock, Flags) == 0x1C);

struct MeDataHob {
  static constexpr Guid Id = "703EB2CD-5CA8-4233-9DA3-0D2D57E67334"_guid;
  static constexpr Bit<0> PromptEnabled{};
  static constexpr Field<2, 1> WatchdogEnables{};  // both must be set
  std::array<u8, 0x1C> Reserved0;
  u8 Flags;
  std::array<u8, 3> Reserved1D;
  u16 OsWatchdogTimer, BiosWatchdogTimer;
};
static_assert(offsetof(MeDataHob, OsWatchdogTimer) == 0x20);

struct MePlatformInfoHob {
  static constexpr Guid Id = "992C52C8-BC01-4ECD-20BF-F957160E9EF7"_guid;
  static constexpr Field<11, 8> PlatformType{};
  std::array<u8, 0x34> Reserved0;
  u32 Platform;
};

// The first firmware status register, and the copy that PEI leaves when it hides the ME's PCI function.
struct MeFirmwareStatusHob {
  static constexpr Guid Id = "E212D565-7DAA-4557-9672-0D485B41046B"_guid;
  static constexpr Field<3, 0> WorkingState{};
  static constexpr Bit<4> ManufacturingMode{};
  static constexpr Field<15, 12> ErrorCode{};
  static constexpr Field<19, 16> OperationMode{};
  u32 Value;
};

enum class MeOperationMode : u32 { Normal = 0, Debug = 2, SoftDisabled, SecurityOverride, FlashUnlockedByMessage };

struct MeBiosExtensionSetup {
  static constexpr VariableId Variable{u"MeBiosExtensionSetup", "AF013532-C828-4FBD-20AE-FEE6AFBEDD4E"_guid};
  static constexpr Bit<0> SolPermitted{};
  std::array<u8, 10> Reserved0;
  u8 Redirection;
  std::array<u8, 2> Reserved11;
  u8 CiraPrompt;
  std::array<u8, 12> Reserved14;
};
static_assert(sizeof(MeBiosExtensionSetup) == 26);

struct HeciProtocol {
  static constexpr Guid Id = "3C7BC880-41F8-4869-AEFC-870A3ED28299"_guid;
  static constexpr u32 NormalMode = 0;
  UnusedSlot Slot0, Slot1;
  Status (*SendMsg)(u32 device, const void* message, u32 length, u8 hostAddress, u8 meAddress);
  UnusedSlot Slot3, Slot4, Slot5, Slot6;
  Status (*GetMeStatus)(u32* status);
  Status (*GetMeMode)(u32* mode);
};
static_assert(offsetof(HeciProtocol, GetMeMode) == 0x40);

}  // namespace vey
