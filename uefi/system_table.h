// The UEFI system table and its tables of services.
#pragma once

#include "uefi/common.h"

namespace vey {

using Handle = struct OpaqueHandle*;
using Event = struct OpaqueEvent*;
using EventNotify = void (*)(Event event, void* context);

struct DevicePathNode;
struct TextInputProtocol;
struct TextOutputProtocol;

enum class Tpl : usize { Application = 4, Callback = 8, Notify = 16, HighLevel = 31 };
enum class TimerDelay : u32 { Cancel, Periodic, Relative };
enum class LocateSearch : u32 { AllHandles, ByRegisterNotify, ByProtocol };

namespace EventType {
inline constexpr u32 Timer = 0x80000000;
inline constexpr u32 NotifyWait = 0x100;
inline constexpr u32 NotifySignal = 0x200;
}  // namespace EventType

inline constexpr Guid EndOfDxeEventGroup = "02CE967A-DD7E-4FFC-9EE7-810CF0470880"_guid;
inline constexpr Guid ReadyToBootEventGroup = "7CE88FB3-4BD7-4679-87A8-A8D8DEE50D2B"_guid;

struct MemoryDescriptor {
  MemoryType Type;
  u64 PhysicalStart;
  u64 VirtualStart;
  u64 NumberOfPages;
  u64 Attribute;
};
static_assert(sizeof(MemoryDescriptor) == 40);

struct Time {
  u16 Year;
  u8 Month, Day, Hour, Minute, Second, Pad1;
  u32 Nanosecond;
  i16 TimeZone;
  u8 Daylight, Pad2;
};
static_assert(sizeof(Time) == 16);

struct BootServices {
  TableHeader Header;
  Tpl (*RaiseTpl)(Tpl level);
  void (*RestoreTpl)(Tpl level);
  Status (*AllocatePages)(u32 type, MemoryType memoryType, usize pages, u64* address);
  Status (*FreePages)(u64 address, usize pages);
  UnusedSlot GetMemoryMap;
  Status (*AllocatePool)(MemoryType type, usize size, void** buffer);
  Status (*FreePool)(void* buffer);
  Status (*CreateEvent)(u32 type, Tpl level, EventNotify notify, void* context, Event* event);
  Status (*SetTimer)(Event event, TimerDelay type, u64 hundredsOfNanoseconds);
  Status (*WaitForEvent)(usize count, const Event* events, usize* index);
  Status (*SignalEvent)(Event event);
  Status (*CloseEvent)(Event event);
  Status (*CheckEvent)(Event event);
  Status (*InstallProtocolInterface)(Handle* handle, const Guid* protocol, u32 interfaceType, const void* interface);
  Status (*ReinstallProtocolInterface)(Handle handle, const Guid* protocol, const void* old, const void* interface);
  Status (*UninstallProtocolInterface)(Handle handle, const Guid* protocol, const void* interface);
  Status (*HandleProtocol)(Handle handle, const Guid* protocol, void** interface);
  UnusedSlot Reserved;
  Status (*RegisterProtocolNotify)(const Guid* protocol, Event event, void** registration);
  Status (*LocateHandle)(LocateSearch search, const Guid* protocol, void* key, usize* size, Handle* buffer);
  Status (*LocateDevicePath)(const Guid* protocol, const DevicePathNode** path, Handle* device);
  Status (*InstallConfigurationTable)(const Guid* id, void* table);
  Status (*LoadImage)(bool bootPolicy, Handle parent, const DevicePathNode* path, const void* source, usize sourceSize,
                      Handle* image);
  Status (*StartImage)(Handle image, usize* exitDataSize, char16_t** exitData);
  UnusedSlot Exit;
  Status (*UnloadImage)(Handle image);
  UnusedSlot ExitBootServices, GetNextMonotonicCount;
  Status (*Stall)(usize microseconds);
  Status (*SetWatchdogTimer)(usize seconds, u64 code, usize dataSize, const char16_t* data);
  Status (*ConnectController)(Handle controller, Handle* drivers, const DevicePathNode* remaining, bool recursive);
  Status (*DisconnectController)(Handle controller, Handle driver, Handle child);
  UnusedSlot OpenProtocol, CloseProtocol, OpenProtocolInformation, ProtocolsPerHandle;
  Status (*LocateHandleBuffer)(LocateSearch search, const Guid* protocol, void* key, usize* count, Handle** buffer);
  Status (*LocateProtocol)(const Guid* protocol, void* registration, void** interface);
  UnusedSlot InstallMultipleProtocolInterfaces, UninstallMultipleProtocolInterfaces, CalculateCrc32, CopyMem, SetMem;
  Status (*CreateEventEx)(u32 type, Tpl level, EventNotify notify, const void* context, const Guid* group,
                          Event* event);
};
static_assert(offsetof(BootServices, HandleProtocol) == 0x98 && offsetof(BootServices, LoadImage) == 0xC8 &&
              offsetof(BootServices, LocateProtocol) == 0x140 && sizeof(BootServices) == 0x178);

struct RuntimeServices {
  TableHeader Header;
  Status (*GetTime)(Time* time, void* capabilities);
  UnusedSlot SetTime, GetWakeupTime, SetWakeupTime, SetVirtualAddressMap, ConvertPointer;
  Status (*GetVariable)(const char16_t* name, const Guid* vendor, u32* attributes, usize* size, void* data);
  Status (*GetNextVariableName)(usize* nameSize, char16_t* name, Guid* vendor);
  Status (*SetVariable)(const char16_t* name, const Guid* vendor, u32 attributes, usize size, const void* data);
  UnusedSlot GetNextHighMonotonicCount;
  void (*ResetSystem)(ResetType type, Status status, usize dataSize, const void* data);
};
static_assert(offsetof(RuntimeServices, GetVariable) == 0x48 && offsetof(RuntimeServices, ResetSystem) == 0x68);

// A configuration table.
struct DxeServices {
  static constexpr Guid Id = "05AD34BA-6F02-4214-952E-4DA0398E2BB9"_guid;
  TableHeader Header;
  UnusedSlot MemoryAndIoSpaceServices[13];
  Status (*Dispatch)();
  UnusedSlot Schedule, Trust;
  Status (*ProcessFirmwareVolume)(const void* volume, usize size, Handle* handle);
};
static_assert(offsetof(DxeServices, Dispatch) == 0x80);

struct ConfigurationTable {
  Guid Id;
  void* Table;
};

inline constexpr Guid HobListTableGuid = "7739F24C-93D7-11D4-9A3A-0090273FC14D"_guid;

struct SystemTable {
  TableHeader Header;
  const char16_t* FirmwareVendor;
  u32 FirmwareRevision;
  Handle ConsoleInHandle;
  TextInputProtocol* ConIn;
  Handle ConsoleOutHandle;
  TextOutputProtocol* ConOut;
  Handle StandardErrorHandle;
  TextOutputProtocol* StdErr;
  RuntimeServices* Runtime;
  BootServices* Boot;
  usize TableCount;
  ConfigurationTable* Tables;
};
static_assert(offsetof(SystemTable, Boot) == 0x60 && sizeof(SystemTable) == 0x78);

using ImageEntryPoint = Status (*)(Handle image, SystemTable* system);

}  // namespace vey
