// What the setup pages need of the platform.
#pragma once

#include "dxe/include/assigned_guids.h"
#include "uefi/config_access.h"

namespace vey {

// The arguments of the browser's callback, as every question handler gets them.
struct [[gnu::packed]] SetupCallbackArgs {
  const ConfigAccessProtocol* This;
  BrowserAction Action;
  QuestionId Question;
  u8 Type;
  void* Value;
  BrowserRequest* Request;
};
static_assert(offsetof(SetupCallbackArgs, Value) == 19 && sizeof(SetupCallbackArgs) == 35);

using QuestionHandler = Status (*)(SetupCallbackArgs* arguments);

// Lets any driver serve a question of the setup pages. It knows questions by id alone, whatever their form set.
struct QuestionDispatchProtocol {
  static constexpr Guid Id = "EE63CE96-B809-41D5-AB97-FC978DA526F0"_guid;
  Status (*Register)(u64 question, QuestionHandler handler);
  UnusedSlot Slot1;
  // Gives the handlers of a question one after the other: VolumeFull while more follow, Success with the last.
  Status (*GetHandler)(QuestionId question, QuestionHandler* handler);
};

// The values are always the ones shown; only the service knows what they mean.
struct DefaultsRequest {
  struct Block {
    u32 Word = 4;
    u64 Zero = 0;
  };
  u64 Flag = 1;
  Block* Details;
};
static_assert(sizeof(DefaultsRequest) == 16 && sizeof(DefaultsRequest::Block) == 16);

struct SetupDefaultsProtocol {
  static constexpr Guid Id = "B62097BB-458D-48FE-B10E-1773B0435B52"_guid;
  using Operation = Status (*)(DefaultsRequest* request, const SetupDefaultsProtocol* self);
  Operation ApplyFactoryDefaults;
  Operation ApplyCustomDefaults;
  // Takes them from the copies of the var stores that BuildCustomDefaultName names.
  Operation SaveCustomDefaults;
  Operation RestoreSecurityDefaults;
};

inline PoolString BuildCustomDefaultName(Text store) { return Format(u"%s%s", store, u"_CUSTOM_BS"); }

// Each answers whether the system is to restart now.
struct SetupSaveProtocol {
  static constexpr Guid Id = "6CA54068-7482-4AD6-A457-542D327B4837"_guid;
  bool (*SaveChanges)();
  bool (*PrepareOptionRomManagement)();
};

// PlatformSupport has fields of the same names.
struct PlatformData {
  std::array<u8, 2> Data0, Data2, Data4;
  u8 PrimaryBattery;
  u8 SecondaryBattery;
  u8 ManagementEngine;
  u8 EmbeddedController;
  u8 Raid;
  std::array<u8, 6> LegacyPorts;
  u8 Tpm;
  u8 TpmCanBeDisabled;
  u8 SecondLan;
  std::array<u8, 3> Data20;
  u8 EmbeddedLan;
  u8 NoUsbStorage;
  std::array<u8, 3> Data25;
  u8 Reserved28;
  u8 Data29;
  u8 CdRom;
  u8 Panel;
};
static_assert(offsetof(PlatformData, NoUsbStorage) == 24 && sizeof(PlatformData) == 32);

struct PlatformSupportDataProtocol {
  static constexpr Guid Id = PlatformSupportDataProtocolGuid;
  Status (*Get)(PlatformData* data, const PlatformSupportDataProtocol* self);
};

struct AudioAlertProtocol {
  static constexpr Guid Id = "B4E3E727-A140-4F8E-BCD5-2D71D3DD5241"_guid;
  using Sound = void (*)();
  Sound Refused;
  Sound Accepted;
};

}  // namespace vey
