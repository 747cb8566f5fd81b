#include "uefi/hii.h"

#include "uefi/services.h"
#include "uefi/variables.h"
#include "uefi/wide_text.h"

namespace vey {
namespace {

// For the services that first say how large a buffer they need.
template <typename T>
Result<PoolArray<T>> ReadSized(auto call) {
  usize size = 0;
  T none{};
  const Status probe = call(&size, &none);
  if (probe != Status::BufferTooSmall) return Failure(IsError(probe) ? probe : Status::NotFound);
  auto buffer = PoolArray<T>::Allocate(DivideRoundingUp(size, sizeof(T)));
  RETURN_IF_ERROR(buffer);
  RETURN_IF_ERROR(call(&size, buffer->data()));
  return buffer;
}

// Builds a package list and hands it to submit(database, list).
Status SubmitPackageList(const Guid& id, std::initializer_list<ByteView> packages, auto submit) {
  const auto database = LocateProtocol<HiiDatabaseProtocol>();
  RETURN_IF_ERROR(database);

  constexpr PackageHeader End = HeaderOfPackage(PackageType::End, 0);
  PackageListHeader header{id, sizeof(header) + sizeof(End)};
  for (const ByteView run : packages) header.Length += run.size();
  const auto list = PoolBytes::Allocate(header.Length);
  RETURN_IF_ERROR(list);

  ByteWriter writer(*list);
  writer.Write(header);
  for (const ByteView run : packages) writer.Append(run);
  writer.Write(End);
  return submit(*database, reinterpret_cast<const PackageListHeader*>(list->data()));
}

}  // namespace

Result<HiiHandle> AddPackageList(const Guid& id, Handle driver, std::initializer_list<ByteView> packages) {
  HiiHandle handle = nullptr;
  const auto add = [&](auto database, auto list) { return database->NewPackageList(database, list, driver, &handle); };
  RETURN_IF_ERROR(SubmitPackageList(id, packages, add));
  return handle;
}

Status ReplacePackages(HiiHandle list, const Guid& id, std::initializer_list<ByteView> packages) {
  return SubmitPackageList(
      id, packages, [&](auto database, auto update) { return database->UpdatePackageList(database, list, update); });
}

void RemovePackageList(HiiHandle list) {
  if (const auto* database = FindProtocol<HiiDatabaseProtocol>()) database->RemovePackageList(database, list);
}

Result<PoolArray<HiiHandle>> ListPackageLists(PackageType type) {
  const auto database = LocateProtocol<HiiDatabaseProtocol>();
  RETURN_IF_ERROR(database);
  return ReadSized<HiiHandle>([&](usize* size, HiiHandle* handles) {
    return (*database)->ListPackageLists(*database, type, nullptr, size, handles);
  });
}

PoolArray<HiiHandle> PackageLists(PackageType type) { return ListPackageLists(type).value_or(PoolArray<HiiHandle>{}); }

Result<PoolBytes> ExportPackageList(HiiHandle list) {
  const auto database = LocateProtocol<HiiDatabaseProtocol>();
  RETURN_IF_ERROR(database);
  return ReadSized<u8>(
      [&](usize* size, u8* buffer) { return (*database)->ExportPackageLists(*database, list, size, buffer); });
}

// The database tells a list's GUID only by exporting it whole.
HiiHandle FindPackageList(const Guid& id) {
  for (HiiHandle list : PackageLists()) {
    const auto exported = ExportPackageList(list);
    if (exported && ReadAt<Guid>(*exported) == id) return list;
  }
  return nullptr;
}

PoolString GetHiiString(HiiHandle list, StringId id, const char* language) {
  const auto* strings = FindProtocol<HiiStringProtocol>();
  if (strings == nullptr) return {};
  auto text = ReadSized<char16_t>([&](usize* size, char16_t* buffer) {
    return strings->GetString(strings, language, list, id, buffer, size, nullptr);
  });
  return text ? PoolString::Adopt(text->Release()) : PoolString{};
}

Status SetStringInAllLanguages(HiiHandle list, StringId id, const char16_t* text) {
  if (text == nullptr) return Status::InvalidParameter;
  const auto strings = LocateProtocol<HiiStringProtocol>();
  RETURN_IF_ERROR(strings);
  const auto tags = ReadSized<char>(
      [&](usize* size, char* buffer) { return (*strings)->GetLanguages(*strings, list, buffer, size); });
  RETURN_IF_ERROR(tags);
  const auto prepared = Allocated(PreparedForFormBrowser(text));
  RETURN_IF_ERROR(prepared);

  std::ranges::replace(*tags, ';', '\0');
  for (const char* tag = tags->begin(); tag < tags->end() && *tag != '\0'; tag += std::string_view(tag).size() + 1) {
    RETURN_IF_ERROR((*strings)->SetString(*strings, list, id, tag, prepared->Get(), nullptr));
  }
  return Status::Success;
}

PoolString GetStringWithFallback(HiiHandle list, StringId id) {
  const auto language = ReadVariable(PlatformLangVariable);
  if (language && std::ranges::count(language->Data, 0) != 0) {
    if (PoolString text = GetHiiString(list, id, reinterpret_cast<const char*>(language->Data.data()))) return text;
  }
  return GetHiiString(list, id, DefaultLanguage);
}

}  // namespace vey
