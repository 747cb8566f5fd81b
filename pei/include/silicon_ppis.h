// The PPIs that SiliconInitPei publishes, and the markers that it waits for.
#pragma once

#include "uefi/pei_ppis.h"

namespace vey {

// --- From the platform

struct PreMemInitSkipPpi {
  static constexpr Guid Id = "AEBFFA01-7EDC-49FF-8D88-CB848C5E8670"_guid;
};

struct TxtInitTriggerPpi {
  static constexpr Guid Id = "A030D115-54DD-447B-9064-F206883D7CCC"_guid;
};

struct TxtPrerequisitePpi {
  static constexpr Guid Id = "E9DB0D58-D48D-47F6-9C6E-6F40E86C7B41"_guid;
};

// --- From the module

struct TxtPreMemStartPpi {
  static constexpr Guid Id = "38CDD10B-767D-4F6E-A744-67EE1DFE2FA5"_guid;
};

struct TxtPreMemDonePpi {
  static constexpr Guid Id = "9ECAFD30-29E2-42F6-BAF3-8B7DB8FE1F22"_guid;
};

struct MeDramInitDonePpi {
  static constexpr Guid Id = "45DC3106-EF67-4C71-B0F0-97159C7DBB7C"_guid;
};

// The number is the PCI function of device 22.
enum class HeciDevice : u32 { Heci1 = 0, Heci2 = 1, Heci3 = 4 };

// Lengths are in bytes.
struct HeciPpi {
  static constexpr Guid Id = "D14319E2-407A-9580-8DE5-51A8FFC6D7D7"_guid;
  // The answer replaces the message. receiveLength is the buffer's size on the way in, and 0 after a failure.
  Status (*SendAndReceive)(HeciDevice device, u32* message, u32 length, u32* receiveLength, u8 hostAddress,
                           u8 meAddress);
  Status (*ReadMessage)(HeciDevice device, u32 blocking, u32* buffer, u32* length);
  Status (*SendMessage)(HeciDevice device, const u32* message, u32 length, u8 hostAddress, u8 meAddress);
  Status (*Initialize)(HeciDevice device);
  Status (*GetMeStatus)(u32* status);
  Status (*GetMeMode)(u32* mode);
};

// Regions 0 to 5 are those of the flash descriptor.
enum class FlashRegion : u32 { Descriptor = 0, Bios = 1, WholeFlash = 6 };

struct SpiFlashPpi {
  static constexpr Guid Id = "DADE7CE3-6971-4B75-825E-0EE0EB17722D"_guid;
  u32 Revision;
  Status (*Read)(SpiFlashPpi* self, FlashRegion region, u32 address, u32 length, u8* buffer);
  Status (*Write)(SpiFlashPpi* self, FlashRegion region, u32 address, u32 length, const u8* buffer);
  Status (*Erase)(SpiFlashPpi* self, FlashRegion region, u32 address, u32 length);
  Status (*ReadSfdp)(SpiFlashPpi* self, u8 component, u32 address, u32 length, u8* buffer);
  Status (*ReadJedecId)(SpiFlashPpi* self, u8 component, u32 length, u8* buffer);
  Status (*WriteStatus)(SpiFlashPpi* self, u32 length, const u8* buffer);
  Status (*ReadStatus)(SpiFlashPpi* self, u32 length, u8* buffer);
  Status (*GetRegionInfo)(SpiFlashPpi* self, FlashRegion region, u32* base, u32* size);
  // A length of 0 asks for the size of the straps, as a u16.
  Status (*ReadPchSoftStrap)(SpiFlashPpi* self, u32 offset, u32 length, void* buffer);
  Status (*ReadCpuSoftStrap)(SpiFlashPpi* self, u32 offset, u32 length, void* buffer);
};

struct WatchdogPpi {
  static constexpr Guid Id = "F38D1338-AF7A-4FB6-91DB-1A9C2183570D"_guid;
  Status (*ReloadAndStart)(u32 seconds);
  bool (*CheckStatus)();
  void (*Disable)();
  void (*AllowKnownReset)();
  bool (*IsRequired)();
  bool (*IsEnabled)();
};

enum class PchResetType : u32 { Cold = 0, Warm = 1, Shutdown = 2, Global = 4 };

// Any module may install one; each is called before a reset.
struct ResetListenerPpi {
  static constexpr Guid Id = "17865DC0-0B8B-4DA8-8B42-7C46B85CCA4D"_guid;
  Status (*ResetNotify)(PchResetType type);
};

struct PchResetPpi {
  static constexpr Guid Id = "433E0F9F-05AE-410A-A0C3-BF298ECB25AC"_guid;
  Status (*Reset)(PchResetPpi* self, PchResetType type);
};

inline constexpr Guid PchGlobalResetGuid = "9DB31B4C-F5EF-48BB-942B-181F7E3A3E40"_guid;

// The data of a platform-specific reset that asks for a global one.
struct PchResetData {
  char16_t Description[10] = u"PCH_RESET";
  Guid Kind = PchGlobalResetGuid;
};
static_assert(sizeof(PchResetData) == 36);

}  // namespace vey
