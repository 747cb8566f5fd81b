// The HII database: package lists and their strings.
#pragma once

#include "uefi/text.h"

namespace vey {

using HiiHandle = struct OpaqueHiiHandle*;
using StringId = u16;

enum class PackageType : u8 { All = 0x00, Forms = 0x02, Strings = 0x04, SimpleFonts = 0x07, End = 0xDF };

struct PackageHeader {
  u32 Length : 24;  // with this header
  u32 Type : 8;
};

constexpr PackageHeader HeaderOfPackage(PackageType type, usize contentSize) {
  return {static_cast<u32>(sizeof(PackageHeader) + contentSize), std::to_underlying(type)};
}

// The packages follow; the last is of type End.
struct PackageListHeader {
  Guid Id;
  u32 Length;  // with this header
};
static_assert(sizeof(PackageListHeader) == 20);

struct HiiDatabaseProtocol {
  static constexpr Guid Id = "EF9FC172-A1B2-4693-B327-6D32FC416042"_guid;
  using Self = const HiiDatabaseProtocol*;
  Status (*NewPackageList)(Self, const PackageListHeader* list, Handle driver, HiiHandle* handle);
  Status (*RemovePackageList)(Self, HiiHandle handle);
  Status (*UpdatePackageList)(Self, HiiHandle handle, const PackageListHeader* list);
  Status (*ListPackageLists)(Self, PackageType type, const Guid* packageGuid, usize* size, HiiHandle* handles);
  Status (*ExportPackageLists)(Self, HiiHandle handle, usize* size, void* buffer);
  UnusedSlot RegisterPackageNotify, UnregisterPackageNotify, FindKeyboardLayouts, GetKeyboardLayout, SetKeyboardLayout;
  Status (*GetPackageListHandle)(Self, HiiHandle handle, Handle* driver);
};

struct HiiStringProtocol {
  static constexpr Guid Id = "0FD96974-23AA-4CDC-B9CB-98D17750322A"_guid;
  using Self = const HiiStringProtocol*;
  Status (*NewString)(Self, HiiHandle list, StringId* id, const char* language, const char16_t* languageName,
                      const char16_t* text, const void* font);
  Status (*GetString)(Self, const char* language, HiiHandle list, StringId id, char16_t* text, usize* size,
                      void** font);
  Status (*SetString)(Self, HiiHandle list, StringId id, const char* language, const char16_t* text, const void* font);
  Status (*GetLanguages)(Self, HiiHandle list, char* languages, usize* size);
};

inline constexpr char DefaultLanguage[] = "en-US";

// The views, one after the other, hold whole packages.
Result<HiiHandle> AddPackageList(const Guid& id, Handle driver, std::initializer_list<ByteView> packages);
// Replaces those of the list's packages that are of the same types.
Status ReplacePackages(HiiHandle list, const Guid& id, std::initializer_list<ByteView> packages);
void RemovePackageList(HiiHandle list);

// The lists that hold a package of this type. The second form is empty on any failure.
Result<PoolArray<HiiHandle>> ListPackageLists(PackageType type);
PoolArray<HiiHandle> PackageLists(PackageType type = PackageType::All);
Result<PoolBytes> ExportPackageList(HiiHandle list);

// The first list with this GUID, or null.
HiiHandle FindPackageList(const Guid& id);

PoolString GetHiiString(HiiHandle list, StringId id, const char* language);

// For the setup pages: prepared as their compiled strings are (PreparedForFormBrowser).
Status SetStringInAllLanguages(HiiHandle list, StringId id, const char16_t* text);

// In the platform language; when that has no such string, in English.
PoolString GetStringWithFallback(HiiHandle list, StringId id);

}  // namespace vey
