// The PEI services table, and typed ways to call it. A PPI or HOB type names its GUID as `Id`.
#pragma once

#include <new>

#include "base/hardware.h"
#include "uefi/hob.h"

namespace vey {

struct PeiServices;

namespace PpiFlags {
inline constexpr usize Ppi = 0x10;
inline constexpr usize NotifyCallback = 0x20;  // runs as soon as the PPI is installed
inline constexpr usize NotifyDispatch = 0x40;  // runs when the module that installed it has returned
inline constexpr usize EndOfList = 0x80000000;
}  // namespace PpiFlags

struct PpiDescriptor {
  usize Flags;
  const Guid* Id;
  const void* Interface;
};

struct NotifyDescriptor {
  using Function = Status (*)(const PeiServices** services, const NotifyDescriptor* descriptor, void* ppi);
  usize Flags;
  const Guid* Id;
  Function Notify;
};

struct PeiServices {
  using Self = const PeiServices**;

  TableHeader Header;
  Status (*InstallPpi)(Self, const PpiDescriptor* list);
  UnusedSlot ReInstallPpi;
  Status (*LocatePpi)(Self, const Guid* id, usize instance, const PpiDescriptor** descriptor, void** ppi);
  Status (*NotifyPpi)(Self, const NotifyDescriptor* list);
  Status (*GetBootMode)(Self, PiBootMode* mode);
  Status (*SetBootMode)(Self, PiBootMode mode);
  Status (*GetHobList)(Self, HobHeader** list);
  Status (*CreateHob)(Self, HobType type, u16 length, HobHeader** hob);
  UnusedSlot FfsFindNextVolume, FfsFindNextFile, FfsFindSectionData;
  Status (*InstallPeiMemory)(Self, u64 base, u64 length);
  UnusedSlot AllocatePages;
  Status (*AllocatePool)(Self, usize size, void** buffer);
  void (*CopyMem)(void* destination, const void* source, usize length);
  UnusedSlot SetMem;
  Status (*ReportStatusCode)(Self, StatusCodeType type, u32 value, u32 instance, const Guid* caller, const void* data);
  UnusedSlot ResetSystem, CpuIo, PciCfg, FfsFindFileByName, FfsGetFileInfo, FfsGetVolumeInfo, RegisterForShadow;
  UnusedSlot FindSectionData3, FfsGetFileInfo2;
  void (*ResetSystem2)(ResetType type, Status status, usize dataSize, const void* data);
};
static_assert(!Is32Bit ||
              (offsetof(PeiServices, InstallPeiMemory) == 0x44 && offsetof(PeiServices, ReportStatusCode) == 0x58 &&
               offsetof(PeiServices, ResetSystem2) == 0x80));

using PeimEntryPoint = Status (*)(void* fileHandle, const PeiServices** services);

// A module that runs from flash has nowhere to keep the pointer, so the core keeps it just below the IDT.
inline const PeiServices** GetPeiServices() { return reinterpret_cast<const PeiServices***>(ReadIdtBase())[-1]; }

template <auto Service>
Status CallPeiService(auto... arguments) {
  const PeiServices** services = GetPeiServices();
  return ((*services)->*Service)(services, arguments...);
}

// --- PPIs. The core keeps the address of a descriptor, so it lives in flash or in pool.

template <typename Ppi>
constexpr PpiDescriptor DescribePpi(const Ppi* interface = nullptr) {
  return {PpiFlags::Ppi | PpiFlags::EndOfList, &Ppi::Id, interface};
}

template <typename Ppi>
constexpr NotifyDescriptor DescribeNotify(NotifyDescriptor::Function function, usize kind = PpiFlags::NotifyCallback) {
  return {kind | PpiFlags::EndOfList, &Ppi::Id, function};
}

inline Status InstallPpi(const PpiDescriptor& descriptor) {
  return CallPeiService<&PeiServices::InstallPpi>(&descriptor);
}
inline Status NotifyPpi(const NotifyDescriptor& descriptor) {
  return CallPeiService<&PeiServices::NotifyPpi>(&descriptor);
}
Status InstallPpi(PpiDescriptor&&) = delete;
Status NotifyPpi(NotifyDescriptor&&) = delete;

// Installs a PPI that has no interface and matters by its presence.
template <typename Ppi>
Status InstallMarkerPpi() {
  static constexpr PpiDescriptor Descriptor = DescribePpi<Ppi>();
  return InstallPpi(Descriptor);
}

template <typename Ppi>
Result<Ppi*> LocatePpi(usize instance = 0) {
  void* ppi = nullptr;
  const Status status = CallPeiService<&PeiServices::LocatePpi>(&Ppi::Id, instance, nullptr, &ppi);
  if (IsError(status)) return Failure(status);
  return static_cast<Ppi*>(ppi);
}

// --- Pool and boot mode

// A zeroed record that is never freed, or null.
template <typename T>
T* AllocatePeiRecord() {
  void* buffer = nullptr;
  if (IsError(CallPeiService<&PeiServices::AllocatePool>(sizeof(T), &buffer))) return nullptr;
  return new (buffer) T{};
}

inline PiBootMode GetBootMode() {
  PiBootMode mode = PiBootMode::FullConfiguration;
  CallPeiService<&PeiServices::GetBootMode>(&mode);
  return mode;
}

inline Status SetBootMode(PiBootMode mode) { return CallPeiService<&PeiServices::SetBootMode>(mode); }

inline Status InstallPeiMemory(u64 base, u64 length) {
  return CallPeiService<&PeiServices::InstallPeiMemory>(base, length);
}

inline Status ReportStatusCode(StatusCodeType type, u32 value, const Guid* caller = nullptr) {
  return CallPeiService<&PeiServices::ReportStatusCode>(type, value, 0u, caller, nullptr);
}

inline void ResetSystem2(ResetType type, ByteView data = {}) {
  (*GetPeiServices())->ResetSystem2(type, Status::Success, data.size(), data.data());
}

// --- HOBs

inline HobHeader* GetHobList() {
  HobHeader* list = nullptr;
  CallPeiService<&PeiServices::GetHobList>(&list);
  return list;
}

// `length` counts the GUID HOB's header too.
inline Result<GuidHob*> CreateGuidHobZeroed(const Guid& name, u16 length) {
  HobHeader* header = nullptr;
  const Status status = CallPeiService<&PeiServices::CreateHob>(HobType::GuidExtension, length, &header);
  if (IsError(status)) return Failure(status);
  auto* hob = reinterpret_cast<GuidHob*>(header);
  hob->Name = name;
  std::ranges::fill(hob->Data(), u8{0});
  return hob;
}

// The zeroed data of a new HOB named T::Id, or null.
template <typename T>
T* CreateHobData() {
  const auto hob = CreateGuidHobZeroed(T::Id, sizeof(GuidHob) + sizeof(T));
  return hob ? reinterpret_cast<T*>((*hob)->Data().data()) : nullptr;
}

template <typename T>
T* FindHobData() {
  return FindHobData<T>(GetHobList());
}

template <typename Hob>
Status BuildHob(HobType type, Hob contents) {
  HobHeader* header = nullptr;
  RETURN_IF_ERROR(CallPeiService<&PeiServices::CreateHob>(type, u16{sizeof(Hob)}, &header));
  contents.Header = *header;
  *reinterpret_cast<Hob*>(header) = contents;
  return Status::Success;
}

inline Status BuildResourceDescriptorHob(ResourceType type, u32 attributes, u64 base, u64 length) {
  return BuildHob(HobType::ResourceDescriptor,
                  ResourceDescriptorHob{.Type = type, .Attributes = attributes, .Base = base, .Length = length});
}

inline Status BuildMemoryAllocationHob(u64 base, u64 length, MemoryType type) {
  return BuildHob(HobType::MemoryAllocation, MemoryAllocationHob{.Base = base, .Length = length, .Type = type});
}

}  // namespace vey
