// What other drivers of the platform contribute to a boot. All of it is optional.
#pragma once

#include "dxe/include/assigned_guids.h"
#include "uefi/pcd.h"
#include "uefi/usb_io.h"

namespace vey {

struct FastBootPolicyProtocol {
  static constexpr Guid Id = "EAF1359E-6C1E-4D1D-AA77-796DDC8827D9"_guid;
  static constexpr u32 FastBoot = 1;
  Status (*Get)(u32* value);
};

struct UsbDeviceFilterProtocol {
  static constexpr Guid Id = UsbDeviceFilterProtocolGuid;
  using Filter = bool (*)(void* device, const UsbInterfaceDescriptor* interface, void* context, u8 port);
  UnusedSlot Slot0, Slot1;
  void (*Register)(Filter allows);
};

struct BootDiskModeProtocol {
  static constexpr Guid Id = "1759F9A6-8B86-42FB-BCBF-EA9871BFAE49"_guid;
  static constexpr u32 BitLockerMode = 2;
  Status (*Get)(u32* mode);
  Status (*Set)(const u32* mode);
};

struct NetworkBootPrepareProtocol {
  static constexpr Guid Id = "D712FB9D-82CC-446A-82A7-0D88784F5D42"_guid;
  void (*Prepare)();
};

struct BootOptionFilterProtocol {
  static constexpr Guid Id = "D37AA5CA-8040-46CC-83AD-57988959CA6E"_guid;
  Status (*Check)(const DevicePathNode* path, bool* allow);
};

// The interface is the description of its handle.
struct BootDescriptionProtocol {
  static constexpr Guid Id = "D5937F45-40A6-4A0E-88E3-F6F2432283E6"_guid;
  char16_t FirstCharacter;
};

// Marks a file system whose default loader is not to be tried.
inline constexpr Guid BootFallbackExcludeProtocolGuid = "E03FCEC9-F871-4CAE-BBC3-346EE32079F0"_guid;

struct PlatformIdProtocol {
  static constexpr Guid Id = "544FA3A0-47E0-48F9-8B70-CC527388DC17"_guid;
  u32 PlatformId;
};

struct StorageDeviceInfoProtocol {
  static constexpr Guid Id = "C88B0B6D-0DFC-49A7-9CB4-49074B4C3A78"_guid;
  Status (*Receive)(StorageDeviceInfoProtocol* self, u32 mediaId, u64 timeout, u8 protocol, u16 page, usize size,
                    void* buffer, usize* received);
};

struct PrebootLaunchProtocol {
  static constexpr Guid Id = "FEA2BC49-33D1-4D3C-9B22-8B0D4A79819B"_guid;
  enum class Answer : usize {
    BootRecovery = 0xFF01,
    ShowBootMenu = 0xFF02,
    Error = 0xFF0F,
    NotFound = std::to_underlying(Status::NotFound),
  };
  Answer (*Launch)(const char16_t* application, void* credentials, u32 credentialsSize);
};

inline constexpr Guid MemoryTypeTokenSpace = "B3351379-4F3D-406E-924D-8E5B68673360"_guid;
inline constexpr Guid PrebootAuthTokenSpace = "3D91B1E8-AE2D-4EB9-89AE-2689566645D1"_guid;
inline constexpr Guid SetupEntryTokenSpace = "26D5F293-057A-4994-9181-C217C826D359"_guid;

inline constexpr BoolPcd PcdUpdateMemoryTypes{9};
inline constexpr BoolPcd PcdBitLockerDiskMode{294};
inline constexpr BoolPcd PcdBitLockerUsbConnected{296};
// Recovery needs no cold reset, and a missing preboot authentication application is reported.
inline constexpr BoolPcd PcdPrebootAuthManagesDrives{297};
inline constexpr usize PcdUsbNicDriverFileToken = 303;
inline constexpr BoolPcd PcdAmtKeyboardLocked{307};
inline constexpr BoolPcd PcdUsbRedirectionPortAllowed{308};
inline constexpr BoolPcd PcdMemoryTypeResetFlag{2, &MemoryTypeTokenSpace};
inline constexpr BoolPcd PcdPrebootAuthActive{0x20000022, &PrebootAuthTokenSpace};
inline constexpr BoolPcd PcdSetupEntryHidden{0x40000004, &SetupEntryTokenSpace};

}  // namespace vey
