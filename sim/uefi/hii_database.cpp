#include "sim/uefi/firmware.h"

namespace sim {

using namespace vey;

namespace {

HiiDatabase& Self() { return Firmware::Get().Hii; }

Status Deliver(ByteView contents, usize* size, void* buffer) {
  if (std::exchange(*size, contents.size()) < contents.size()) return Status::BufferTooSmall;
  std::ranges::copy(contents, static_cast<u8*>(buffer));
  return Status::Success;
}

// Stops at a package whose length cannot be right: a test may register such a list on purpose.
void ForEachPackage(ByteView list, auto visit) {
  ByteReader reader(list.subspan(sizeof(PackageListHeader)));
  while (const auto header = ReadAt<PackageHeader>(reader.Rest())) {
    const auto package = reader.Take(header->Length);
    if (!package || header->Length < sizeof(PackageHeader)) return;
    visit(static_cast<PackageType>(header->Type), *package);
  }
}

void ReadStringPackage(ByteView package, HiiDatabase::List& list) {
  constexpr usize BlocksOffset = 8, LanguageOffset = 46;
  constexpr u8 EndBlock = 0x00, SkipBlock = 0x21;
  auto& [language, strings] = list.Strings.emplace_back();
  language = reinterpret_cast<const char*>(&package[LanguageOffset]);

  ByteReader blocks(package.subspan(ReadAt<u32>(package, BlocksOffset).value()));
  StringId id = 1;
  for (u8 kind; (kind = blocks.Read<u8>().value()) != EndBlock;) {
    if (kind == SkipBlock) {
      id += blocks.Read<u16>().value();
      continue;
    }
    std::u16string& text = strings[id++];
    while (const char16_t character = blocks.Read<char16_t>().value()) text += character;
  }
}

Status NewPackageList(HiiDatabaseProtocol::Self, const PackageListHeader* header, Handle driver, HiiHandle* handle) {
  const auto same = [&](const auto& list) { return list.Id == header->Id && list.Driver == driver; };
  if (std::ranges::any_of(Self().Lists, same)) return Status::InvalidParameter;
  auto& list =
      Self().Lists.emplace_back(header->Id, driver, ToBytes({reinterpret_cast<const u8*>(header), header->Length}));
  ForEachPackage(list.Exported, [&](PackageType type, ByteView package) {
    if (type == PackageType::Strings) ReadStringPackage(package, list);
  });
  *handle = reinterpret_cast<HiiHandle>(&list);
  return Status::Success;
}

Status ListPackageLists(HiiDatabaseProtocol::Self, PackageType wanted, const Guid*, usize* size, HiiHandle* buffer) {
  std::vector<HiiHandle> found;
  for (auto& list : Self().Lists) {
    bool matches = wanted == PackageType::All;
    ForEachPackage(list.Exported, [&](PackageType type, ByteView) { matches |= type == wanted; });
    if (matches) found.push_back(reinterpret_cast<HiiHandle>(&list));
  }
  return found.empty() ? Status::NotFound : Deliver(ElementBytes(found), size, buffer);
}

constexpr HiiDatabaseProtocol Database = {
    .NewPackageList = NewPackageList,
    .RemovePackageList =
        [](auto, HiiHandle handle) {
          const auto* removed = Self().Find(handle);
          return Self().Lists.remove_if([&](auto& list) { return &list == removed; }) != 0 ? Status::Success
                                                                                           : Status::NotFound;
        },
    .ListPackageLists = ListPackageLists,
    .ExportPackageLists =
        [](auto, HiiHandle handle, usize* size, void* buffer) {
          const auto* list = Self().Find(handle);
          return list != nullptr ? Deliver(list->Exported, size, buffer) : Status::NotFound;
        },
    .GetPackageListHandle =
        [](auto, HiiHandle handle, Handle* driver) {
          const auto* list = Self().Find(handle);
          return list != nullptr ? (*driver = list->Driver, Status::Success) : Status::InvalidParameter;
        },
};

std::u16string* FindString(HiiHandle handle, const char* language, StringId id) {
  auto* list = Self().Find(handle);
  auto* strings = list != nullptr ? list->Language(language) : nullptr;
  return strings != nullptr && strings->contains(id) ? &strings->at(id) : nullptr;
}

constexpr HiiStringProtocol Strings = {
    .GetString =
        [](auto, const char* language, HiiHandle list, StringId id, char16_t* buffer, usize* size, void**) {
          const std::u16string* text = FindString(list, language, id);
          return text != nullptr ? Deliver(ElementBytes(std::span(text->c_str(), text->size() + 1)), size, buffer)
                                 : Status::NotFound;
        },
    .SetString =
        [](auto, HiiHandle list, StringId id, const char* language, const char16_t* text, const void*) {
          std::u16string* stored = FindString(list, language, id);
          return stored != nullptr ? (*stored = text, Status::Success) : Status::NotFound;
        },
    .GetLanguages =
        [](auto, HiiHandle handle, char* buffer, usize* size) {
          const auto* list = Self().Find(handle);
          if (list == nullptr || list->Strings.empty()) return Status::NotFound;
          std::string tags;
          for (const auto& [tag, strings] : list->Strings) tags += tag + ';';
          tags.back() = '\0';
          return Deliver(ElementBytes(tags), size, buffer);
        },
};

}  // namespace

std::map<StringId, std::u16string>* HiiDatabase::List::Language(std::string_view tag) {
  for (auto& [language, strings] : Strings) {
    if (language == tag) return &strings;
  }
  return nullptr;
}

HiiDatabase::List* HiiDatabase::Find(HiiHandle handle) {
  for (List& list : Lists) {
    if (reinterpret_cast<HiiHandle>(&list) == handle) return &list;
  }
  return nullptr;
}

void HiiDatabase::Install() { InstallProtocol(sim::Strings, *InstallProtocol(Database)); }

}  // namespace sim
